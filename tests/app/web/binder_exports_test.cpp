// The exports that bind several sheets, through the application: the booklet of a sequence
// and the folder of a planner week, read back with poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/pdf/fonts.h"
#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"
#include "tests/lib/flow/pdf_probe.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Entry = pdf_probe::Pdf::OutlineEntry;
using support::lesson;

// Sent so that an export replies with JSON naming the stored file instead of the PDF bytes; the
// tests read the name a repeated export gets from that JSON.
const http::Headers kAcceptJson{{"Accept", "application/json"}};
// Page sizes as the PDF probe prints them: an A4 page in points, width first, so the landscape
// string swaps the two numbers.
constexpr char kPortrait[] = "595.276 x 841.89 pts (A4)";
constexpr char kLandscape[] = "841.89 x 595.276 pts (A4)";

// True only when every font file the PDF code lists exists under its font folder; the tests that
// draw PDFs skip, not fail, without them.
bool fonts_present() {
  return std::all_of(pdf::FONT_FILES.begin(), pdf::FONT_FILES.end(),
                     [](const auto& face) { return fs::exists(pdf::FONT_DIR / face.file); });
}

// A macro and not a function, because GTEST_SKIP has to return from the test body it is expanded
// in.
#define SKIP_WITHOUT_FONTS() \
  if (!fonts_present()) GTEST_SKIP() << "Liberation Sans (fonts-liberation2) absent"

class BinderExportsTest : public testing::AppTest {
 protected:
  // Names of the files stored under the data folder's exports directory, sorted so that
  // comparisons do not depend on directory order; empty when no export has created the directory
  // yet.
  std::vector<std::string> exported() const {
    std::vector<std::string> names;
    if (!fs::is_directory(root_ / "exports")) return names;
    for (const auto& entry : fs::directory_iterator(root_ / "exports"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A lesson on its own (no sequence), placed in week 7 of 2026–2027 (week 6 opens on a
  // holiday in Vaud).
  void put_placed(const std::string& slug, const std::string& title, const std::string& day,
                  const std::string& period, const std::string& week = "7") const {
    // With an empty day and period the lesson is still in the week but has no cell in the grid,
    // which the folder test relies on.
    put(slug + ".yaml", lesson({{"title", title},
                                {"subject", "Français"},
                                {"week_number", week},
                                {"planning_year", "2026"},
                                {"planning_day", day},
                                {"planning_period", period}}));
  }
};

TEST_F(BinderExportsTest, SequenceBookletIsStoredAndRepliedAsAnExport) {
  SKIP_WITHOUT_FONTS();
  // The saved planner settings name canton "fr", and the booklet's cover line reads Fribourg from
  // them, since the request sends no canton.
  files::atomic_replace(root_ / "semainier.json",
                        R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false,)"
                        R"( "canton": "fr"})");
  const Json maths{{"sequence", "Les fractions"}, {"subject", "Mathématiques"}};
  // A lesson with the sequence and subject plus the given fields, a given field replacing a shared
  // one on a clash.
  auto with = [&](Json more) {
    Json general = maths;
    for (auto& [key, value] : more.items()) general[key] = value;
    return lesson(general);
  };
  put("b.yaml", with({{"title", "Comparer"}, {"lesson_number", "2"}}));
  // Only lesson 1 carries a level and a week; the cover's "Niveau : 7P" comes from it.
  put("a.yaml", with({{"title", "Partager"},
                      {"lesson_number", "1"},
                      {"level", "7P"},
                      {"week_number", "6"},
                      {"planning_year", "2026"}}));
  put("c.yaml", with({{"title", "Ranger"}, {"lesson_number", "3"}}));
  // Another sequence and no subject, so it stays out of the booklet's three lessons.
  put("d.yaml", lesson({{"title", "Ailleurs"}, {"sequence", "Autre"}}));
  // Written raw with a number as title: it names the sequence but does not read as a lesson, so
  // the summary names it as an unreadable sheet instead of dropping it.
  put_bytes("e.yaml",
            "general:\n  title: 4\n  sequence: Les fractions\n  subject: Mathématiques\n");

  const http::Response reply = client_->post_json("/pdf/sequence", maths);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
  EXPECT_EQ(
      reply.header("Content-Disposition"),
      http::content_disposition(http::Disposition::kAttachment, "sequence-les-fractions.pdf"));
  // The export is stored too, byte for byte the reply.
  EXPECT_EQ(files::read_file(root_ / "exports" / "sequence-les-fractions.pdf"), reply.body);
  // A second export of the same sequence does not overwrite the first: the stored name takes a
  // "-2" suffix.
  EXPECT_EQ(client_->post_json("/pdf/sequence", maths, kAcceptJson).json(),
            (Json{{"ok", true}, {"filename", "sequence-les-fractions-2.pdf"}, {"native", false}}));

  pdf_probe::Pdf pdf(reply.body);
  // Setting VELUMO_LOOK_DIR keeps a copy to look at by eye; no check depends on it.
  if (const char* look = std::getenv("VELUMO_LOOK_DIR")) {
    std::ofstream(fs::path(look) / "livret.pdf", std::ios::binary) << reply.body;
  }
  // Cover, summary, then one page per readable lesson, which gives the summary's page numbers 3 to
  // 5.
  ASSERT_EQ(pdf.pages(), 5);
  EXPECT_EQ(pdf.raw_lines(1),
            (std::vector<std::string>{"Les fractions", "Mathématiques", "Niveau : 7P", "3 leçons",
                                      "Semaines 6 à 8 · Fribourg · 2026–2027",
                                      "Les fractions · page 1 / 5"}));
  EXPECT_EQ(pdf.raw_lines(2),
            (std::vector<std::string>{"Sommaire", "N° Leçon Page", "1 Partager 3", "2 Comparer 4",
                                      "3 Ranger 5", "Fiche illisible : e.yaml",
                                      "Les fractions · page 2 / 5"}));
  // Entries are level, page and title; each lesson has one top-level bookmark and the cover and
  // summary have none.
  EXPECT_EQ(pdf.outline(), (std::vector<Entry>{{0, 3, "Leçon 1 · Partager"},
                                               {0, 4, "Leçon 2 · Comparer"},
                                               {0, 5, "Leçon 3 · Ranger"}}));
  EXPECT_EQ(pdf.page_sizes(), std::vector<std::string>(5, kPortrait));
}

TEST_F(BinderExportsTest, BookletRequestsThatNameNoSequenceStoreNothing) {
  put("a.yaml", lesson({{"title", "Partager"}, {"sequence", "Fractions"}}));
  struct Case {
    Json body;
    int status;
  };
  // 400 for a missing or non-string sequence or subject, a body that is not an object, and "Sans
  // séquence"; 404 when no lesson has that sequence and that subject, as "Fractions" exists only
  // without a subject.
  const std::vector<Case> cases{
      {Json::object(), 400},
      {Json{{"sequence", 3}}, 400},
      {Json{{"sequence", "Fractions"}, {"subject", true}}, 400},
      {Json{{"sequence", "Sans séquence"}}, 400},
      {Json::array({"Fractions"}), 400},
      {Json{{"sequence", "Inconnue"}, {"subject", "Mathématiques"}}, 404},
      {Json{{"sequence", "Fractions"}, {"subject", "Mathématiques"}}, 404},  // other subject
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const http::Response reply = client_->post_json("/pdf/sequence", c.body, kAcceptJson);
    EXPECT_EQ(reply.status, c.status);
    // Every 400 carries the same message whatever was wrong; the body of a 404 is not checked.
    if (c.status == 400) {
      EXPECT_EQ(reply.json(), (Json{{"error", "Indiquez la séquence à exporter."}}));
    }
  }
  EXPECT_TRUE(exported().empty());
}

TEST_F(BinderExportsTest, WeekFolderBindsThePlannerPageAndTheWeeksLessonsInGridOrder) {
  SKIP_WITHOUT_FONTS();
  // Written before b, and shown before it on their shared cell.
  put_placed("a", "Dictée", "monday", "2");
  put_placed("b", "Lecture", "monday", "2");  // the same cell, after "Dictée"
  put_placed("c", "Conjugaison", "tuesday", "1");
  // Written after a and b, yet first in the folder: grid order goes by day and period, not by the
  // order the files were written.
  put_placed("d", "Poésie", "monday", "1");
  put_placed("e", "Plus tard", "monday", "1", "8");  // another week
  put_placed("f", "Sans jour", "", "");              // this week, but outside the grid

  const Json week{{"canton", "vd"}, {"year", 2026}, {"week", 7}};
  const http::Response reply = client_->post_json("/pdf/planner/folder", week);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(
      reply.header("Content-Disposition"),
      http::content_disposition(http::Disposition::kAttachment, "dossier-semaine-7-vd-2026.pdf"));
  // One file stored, named from the week, the canton and the year.
  EXPECT_EQ(exported(), std::vector<std::string>{"dossier-semaine-7-vd-2026.pdf"});
  EXPECT_EQ(client_->post_json("/pdf/planner/folder", week, kAcceptJson).json()["filename"],
            "dossier-semaine-7-vd-2026-2.pdf");

  pdf_probe::Pdf pdf(reply.body);
  if (const char* look = std::getenv("VELUMO_LOOK_DIR")) {
    std::ofstream(fs::path(look) / "dossier.pdf", std::ios::binary) << reply.body;
  }
  // One landscape planner page, then one portrait page for each of the four lessons that have a
  // cell in week 7: e is in week 8 and f has no cell.
  ASSERT_EQ(pdf.pages(), 5);
  EXPECT_EQ(pdf.page_sizes(),
            (std::vector<std::string>{kLandscape, kPortrait, kPortrait, kPortrait, kPortrait}));
  EXPECT_EQ(pdf.raw_lines(1).front(), "Semaine scolaire 7 · Vaud · 2026–2027");
  const std::vector<std::string> titles{"Poésie", "Dictée", "Lecture", "Conjugaison"};
  // Footers count across the whole folder; on each lesson page the second line is its title, in
  // grid order.
  for (int page = 1; page <= 5; ++page) {
    SCOPED_TRACE(page);
    const auto lines = pdf.raw_lines(page);
    EXPECT_EQ(lines.back(), "page " + std::to_string(page) + " / 5");
    if (page > 1) {
      EXPECT_EQ(lines[1], titles[page - 2]);
    }
  }
  // The day labels come from the same calendar code as the server's, so the test holds no dates of
  // its own.
  const auto monday = calendar::school_calendar("vd", 2026)->monday(7);
  const std::string lundi = "Lundi " + calendar::day_month(monday);
  const std::string mardi = "Mardi " + calendar::day_month(calendar::add_days(monday, 1));
  // Level-0 days point to the page of their first lesson: Monday's three lessons start on page 2,
  // Tuesday's one on page 5; the planner page has no bookmark.
  EXPECT_EQ(pdf.outline(), (std::vector<Entry>{{0, 2, lundi},
                                               {1, 2, "Période 1 · Poésie"},
                                               {1, 3, "Période 2 · Dictée"},
                                               {1, 4, "Période 2 · Lecture"},
                                               {0, 5, mardi},
                                               {1, 5, "Période 1 · Conjugaison"}}));
  EXPECT_EQ(pdf.info()["Title"], "Dossier de la semaine · Semaine scolaire 7 · Vaud · 2026–2027");
}

TEST_F(BinderExportsTest, WeekOutsideTheSchoolYearIsRefusedAndNothingStored) {
  put_placed("a", "Dictée", "monday", "2");
  const std::vector<Json> bodies{
      {{"canton", "vd"}, {"year", 2026}, {"week", 60}},
      {{"canton", "vd"}, {"year", 2026}, {"week", 0}},
      {{"canton", "vd"}, {"year", 2031}, {"week", 6}},
      {{"canton", "zh"}, {"year", 2026}, {"week", 6}},
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.dump());
    const http::Response reply = client_->post_json("/pdf/planner/folder", body, kAcceptJson);
    // Weeks 60 and 0, year 2031 and canton "zh" are each refused with 400.
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.json().contains("error"));
    // The page says the same thing for the same week.
    const http::Response planner = client_->post_json("/pdf/planner", body, kAcceptJson);
    // The folder and the planner page must refuse a body with the same JSON.
    EXPECT_EQ(reply.json(), planner.json());
  }
  EXPECT_TRUE(exported().empty());
}

}  // namespace
}  // namespace velumo::web
