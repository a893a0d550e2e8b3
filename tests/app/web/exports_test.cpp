/*
 * Tests the PDF export endpoints: /pdf for a lesson, /pdf/planner for a planner week,
 * /exports/<name> to download a stored file and /api/exports/<name>/open to hand one to a viewer.
 * Each export both returns the PDF and stores it in root/exports under a name derived from the
 * title or week. When that name is taken it adds -2, -3 and so on, and a first-ranked Accept of
 * application/json turns the reply into a note naming the stored file. The fixture can restart the
 * app with another viewer command, and it lists the folder to check that refused or failed exports
 * leave nothing behind.
 */
#include "app/web/exports.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/common/errors.h"
#include "app/lessons/lesson_store.h"
#include "app/web/create_app.h"
#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"
#include "tests/support/lessons.h"
#include "tests/support/temp_dir.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Expected error texts, matched exactly against the JSON error body.
constexpr char kSaveFailed[] = "Impossible d’enregistrer le PDF dans le dossier exports.";
constexpr char kOpenFailed[] = "Le PDF est enregistré, mais son ouverture a échoué.";
constexpr char kNoCalendar[] =
    "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.";

const http::Headers kAcceptJson{{"Accept", "application/json"}};

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). "é" is two bytes but one
// point.
std::size_t code_points(std::string_view text) {
  return std::count_if(text.begin(), text.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class ExportsTest : public testing::AppTest {
 protected:
  // Restarts the application with `command` as its PDF viewer.
  void use_viewer(std::vector<std::string> command) {
    // Keeps the rest of the current environment, so only the viewer changes across the restart.
    Environment environment = AppTest::environment();
    environment.pdf_viewer = std::move(command);
    restart(std::move(environment));
  }

  fs::path exports() const { return root_ / "exports"; }

  // Sorted because directory order is unspecified. Empty when the folder does not exist.
  std::vector<std::string> exported() const {
    std::vector<std::string> names;
    if (!fs::is_directory(exports())) return names;
    for (const auto& entry : fs::directory_iterator(exports())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Without headers the reply is the PDF itself. With kAcceptJson it is a JSON note naming the
  // stored file.
  http::Response export_lesson(const Json& lesson, http::Headers headers = {}) const {
    return client_->post_json("/pdf", lesson, std::move(headers));
  }

  http::Response export_week(const Json& body, http::Headers headers = {}) const {
    return client_->post_json("/pdf/planner", body, std::move(headers));
  }

  // The name is inserted as it would appear in the URL, so callers pass it percent-encoded. Body
  // and content type are empty.
  http::Response open(std::string_view encoded_name) const {
    return client_->post("/api/exports/" + std::string(encoded_name) + "/open", "", "");
  }

  // A viewer that records the one argument it was given in "viewer-argument".
  fs::path record_viewer_argument() {
    const fs::path record = root_ / "viewer-argument";
    // sh -c takes the script, then the record path as $0 and the argument the app appends as $1.
    // printf writes that argument without a newline, so the file equals the path exactly.
    use_viewer({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0\"", record.string()});
    return record;
  }
};

void expect_pdf_attachment(const http::Response& reply, std::string_view filename) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
  EXPECT_TRUE(reply.body.starts_with("%PDF-"));
  // The attachment name must be the stored file's name, formatted as http::content_disposition
  // formats it.
  EXPECT_EQ(reply.header("Content-Disposition"),
            http::content_disposition(http::Disposition::kAttachment, filename));
}

void expect_error(const http::Response& reply, int status, std::string_view message) {
  EXPECT_EQ(reply.status, status) << reply.body;
  const Json body = reply.json();
  EXPECT_EQ(body, (Json{{"error", message}}));
}

TEST_F(ExportsTest, SameLessonIsStoredUnderNewNamesAndNeverOverwritten) {
  const Json lesson = support::lesson({{"title", "Les fractions"}});
  const http::Response first = export_lesson(lesson);
  expect_pdf_attachment(first, "les-fractions.pdf");
  const std::string first_bytes = support::read_file(exports() / "les-fractions.pdf");
  EXPECT_EQ(first_bytes, first.body);

  // The second export of the same title takes -2, and the first file keeps its bytes.
  expect_pdf_attachment(export_lesson(lesson), "les-fractions-2.pdf");
  const http::Response third = export_lesson(lesson, kAcceptJson);
  // native is false because the config is not in native app mode.
  EXPECT_EQ(third.json(),
            (Json{{"ok", true}, {"filename", "les-fractions-3.pdf"}, {"native", false}}));

  // "-2" and "-3" sort before ".pdf" because '-' comes before '.'.
  EXPECT_EQ(exported(), (std::vector<std::string>{"les-fractions-2.pdf", "les-fractions-3.pdf",
                                                  "les-fractions.pdf"}));
  EXPECT_EQ(support::read_file(exports() / "les-fractions.pdf"), first_bytes);
  EXPECT_TRUE(support::read_file(exports() / "les-fractions-3.pdf").starts_with("%PDF-"));
}

TEST_F(ExportsTest, BaseNameIsTheSlugCutTo120CodePoints) {
  struct Case {
    std::string title;
    std::string base;
  };
  // An empty title falls back to "lecon". Long titles are cut at 120 code points. A space becomes
  // a hyphen, and in the last case that hyphen is the 120th point that is kept.
  const std::vector<Case> cases{
      {"", "lecon"},
      {repeat("a", 200), repeat("a", 120)},
      // Two bytes a letter: a cut counted in bytes would keep 60 letters.
      {repeat("é", 200), repeat("é", 120)},
      // An odd offset: a byte cut at 120 would split the last letter.
      {"a" + repeat("é", 199), "a" + repeat("é", 119)},
      {repeat("a", 119) + " bc", repeat("a", 119) + "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const http::Response reply = export_lesson(support::lesson({{"title", c.title}}), kAcceptJson);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string filename = reply.json()["filename"].get<std::string>();
    EXPECT_EQ(filename, c.base + ".pdf");
    // 120 points for the base plus four for ".pdf".
    EXPECT_LE(code_points(filename), 124u);
    EXPECT_TRUE(fs::is_regular_file(exports() / filename));
  }
  // The cut base still takes a counter when it is taken.
  const http::Response again =
      export_lesson(support::lesson({{"title", repeat("é", 200)}}), kAcceptJson);
  EXPECT_EQ(again.json()["filename"], repeat("é", 120) + "-2.pdf");
}

TEST_F(ExportsTest, RefusedLessonStoresNothing) {
  Json invalid = support::lesson({{"title", "Titre"}});
  invalid["general"] = "pas un objet";
  std::string message;
  try {
    // The expected message comes from the store's own validation of the same document, so the
    // endpoint must pass it through unchanged.
    lessons::LessonStore(root_ / "lessons", app_->config().schema_path()).validate(invalid);
  } catch (const InvalidInput& error) {
    message = error.what();
  }
  ASSERT_FALSE(message.empty());
  expect_error(export_lesson(invalid), 400, message);

  const http::Response not_json = client_->post("/pdf", "{titre", "application/json");
  // Only the 4xx range is fixed for malformed JSON.
  EXPECT_GE(not_json.status, 400);
  EXPECT_LT(not_json.status, 500);
  EXPECT_EQ(client_->post("/pdf", "{}", "text/plain").status, 415);
  EXPECT_TRUE(exported().empty());
}

TEST_F(ExportsTest, PlannerWeekReplyFollowsTheAcceptHeader) {
  // The file name joins canton, school year and week.
  const Json week{{"year", 2026}, {"week", 1}, {"canton", "fr"}};
  const http::Response pdf = export_week(week);
  expect_pdf_attachment(pdf, "semainier-fr-2026-semaine-1.pdf");
  EXPECT_EQ(support::read_file(exports() / "semainier-fr-2026-semaine-1.pdf"), pdf.body);

  EXPECT_EQ(
      export_week(week, kAcceptJson).json(),
      (Json{{"ok", true}, {"filename", "semainier-fr-2026-semaine-1-2.pdf"}, {"native", false}}));
  // Native mode makes the JSON note report native true.
  app_->config().set_native_app(true);
  EXPECT_EQ(export_week(week, kAcceptJson).json()["native"], true);

  // Only a first-ranked "application/json" gets the name.
  for (const char* accept :
       {"text/html, application/json", "application/json;q=0.5, */*", "*/*", "application/pdf"}) {
    SCOPED_TRACE(accept);
    const http::Response reply = export_week(week, {{"Accept", accept}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.starts_with("%PDF-"));
  }
  // Three exports before the loop plus four in it. Each request stores a file whatever form its
  // reply takes.
  EXPECT_EQ(exported().size(), 7u);
}

TEST_F(ExportsTest, PlannerWithoutArgumentsShowsTheSavedCantonAndToday) {
  // Fribourg becomes the canton the default arguments use.
  files::atomic_replace(root_ / "semainier.json",
                        R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false,)"
                        R"( "canton": "fr"})");
  // The export reads the same clock as the page, so that both show one week.
  // Outside the years with a calendar the defaults themselves are refused.
  today_ = calendar::Date{std::chrono::year{2031}, std::chrono::month{9}, std::chrono::day{1}};
  // An empty body without a type counts as no arguments. The default year from 2031 has no
  // calendar, so the export is refused and nothing is stored.
  expect_error(client_->post("/pdf/planner", "", ""), 400, kNoCalendar);
  EXPECT_TRUE(exported().empty());

  const calendar::Date today{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}};
  today_ = today;
  // Expected week from the same calendar the app reads. 16 December 2026 lies in school year
  // 2026–2027.
  const std::string base = "semainier-fr-2026-semaine-" +
                           std::to_string(calendar::school_calendar("fr", 2026)->week_at(today));
  // Every body that holds no arguments, with and without a JSON type.
  const std::vector<std::pair<std::string, std::string>> bodies{
      {"", ""},
      {"", "application/json"},
      {"null", "application/json"},
      {"false", "application/json"},
      {"0", "application/json"},
      {"\"\"", "application/json"},
      {"[]", "application/json"},
      {"{}", "application/json"},
      {"{pas du json", "application/json"},
      {"{}", "text/plain"}};
  // Every body stores another copy of the same week, so reply i carries suffix -(i+1), with none
  // for the first.
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(bodies[i].first + " / " + bodies[i].second);
    const http::Response reply =
        client_->post("/pdf/planner", bodies[i].first, bodies[i].second, kAcceptJson);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string suffix = i == 0 ? "" : "-" + std::to_string(i + 1);
    EXPECT_EQ(reply.json()["filename"], base + suffix + ".pdf");
  }
}

TEST_F(ExportsTest, RefusedPlannerWeekStoresNothing) {
  struct Case {
    Json body;
    std::string message;
  };
  // A week outside a canton's calendar quotes its week count: 39 for fr in 2026–2027 and 38 for vd
  // in 2027–2028, so week 0 fails too. An unknown canton or a year without a calendar gives the
  // no-calendar text. Errors stay JSON with or without the Accept header.
  const std::vector<Case> cases{
      {{{"year", 2026}, {"week", 40}, {"canton", "fr"}},
       "Semaine scolaire hors calendrier (39 semaines en 2026–2027)."},
      {{{"year", 2027}, {"week", 0}, {"canton", "vd"}},
       "Semaine scolaire hors calendrier (38 semaines en 2027–2028)."},
      {{{"year", 2026}, {"week", 1}, {"canton", "ge"}}, kNoCalendar},
      {{{"year", 2030}, {"week", 1}, {"canton", "vd"}}, kNoCalendar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    expect_error(export_week(c.body), 400, c.message);
    expect_error(export_week(c.body, kAcceptJson), 400, c.message);
  }
  // A year that is not a number gets some non-empty message. Its text is not fixed here.
  const http::Response unreadable = export_week({{"year", "deux mille"}, {"week", 1}});
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_FALSE(unreadable.json()["error"].get<std::string>().empty());
  EXPECT_TRUE(exported().empty());
}

TEST_F(ExportsTest, UnwritableExportsFolderAnswers500) {
  // std::filesystem::remove deletes a directory only when it is empty.
  fs::remove(exports());
  // Missing folder: never recreated behind the user's back.
  expect_error(export_lesson(support::lesson({{"title", "T"}})), 500, kSaveFailed);
  // A file in the folder's place.
  support::write_file(exports(), "pas un dossier");
  expect_error(export_lesson(support::lesson({{"title", "T"}}), kAcceptJson), 500, kSaveFailed);
  expect_error(export_week({{"year", 2026}, {"week", 1}, {"canton", "fr"}}), 500, kSaveFailed);
  // The file standing in the folder's place is left untouched.
  EXPECT_EQ(support::read_file(exports()), "pas un dossier");
}

TEST_F(ExportsTest, FileThatCannotBeWrittenToTheEndIsRemoved) {
  // A file-size limit makes every write past 1 KiB fail, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ would end the process when a write crosses the limit. While it is ignored, the write
  // fails with an error instead.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit small = saved;
  small.rlim_cur = 1024;
  // Only the soft limit is lowered, so the saved limits can be restored right after the request.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const http::Response reply = export_lesson(support::lesson({{"title", "Trop grand"}}));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  expect_error(reply, 500, kSaveFailed);
  // The partly written file must be removed, not left truncated.
  EXPECT_TRUE(exported().empty());
}

TEST_F(ExportsTest, SimultaneousExportsOfOneTitleAllSucceed) {
  // Four threads released together by the latch export one title at once. Each must get its own
  // name, from the base up to -4, and every file must hold a PDF.
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::vector<http::Response> replies(kThreads);
  std::vector<std::thread> threads;
  const Json lesson = support::lesson({{"title", "Même titre"}});
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = export_lesson(lesson, kAcceptJson);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<std::string> names;
  for (const http::Response& reply : replies) {
    ASSERT_EQ(reply.status, 200) << reply.body;
    names.push_back(reply.json()["filename"].get<std::string>());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"même-titre-2.pdf", "même-titre-3.pdf",
                                             "même-titre-4.pdf", "même-titre.pdf"}));
  EXPECT_EQ(exported(), names);
  const std::string first = support::read_file(exports() / "même-titre.pdf");
  for (const std::string& name : names) {
    EXPECT_TRUE(support::read_file(exports() / name).starts_with("%PDF-")) << name;
  }
  EXPECT_GT(first.size(), 1000u);
}

TEST_F(ExportsTest, DownloadServesOnlyPdfFilesOfTheExportsFolder) {
  const http::Response stored = export_lesson(support::lesson({{"title", "Été"}}), kAcceptJson);
  const std::string name = stored.json()["filename"].get<std::string>();
  ASSERT_EQ(name, "été.pdf");

  // The name is requested percent-encoded and decoded by the server.
  const http::Response reply = client_->get("/exports/%C3%A9t%C3%A9.pdf");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
  EXPECT_EQ(reply.body, support::read_file(exports() / name));
  // Downloads are served inline, unlike the attachment reply of an export.
  EXPECT_TRUE(reply.header("Content-Disposition").starts_with("inline"));

  support::write_file(exports() / "x.txt", "texte");
  support::write_file(exports() / "MAJ.PDF", "%PDF-1.4");
  support::write_file(root_ / "secret.pdf", "%PDF-secret");
  fs::create_symlink(root_ / "secret.pdf", exports() / "lien.pdf");
  fs::create_symlink("x.txt", exports() / "texte.pdf");
  fs::create_directory(exports() / "dossier.pdf");
  // Only regular files ending in lowercase .pdf directly inside the folder are served. Text files,
  // an uppercase extension, symlinks leading out of the folder or to a non-PDF, a directory,
  // encoded parent paths and a bare ".pdf" all answer 404.
  for (const char* target :
       {"/exports/x.txt", "/exports/missing.pdf", "/exports/..%2Fsecret.pdf", "/exports/MAJ.PDF",
        "/exports/lien.pdf", "/exports/texte.pdf", "/exports/dossier.pdf", "/exports/..",
        "/exports/%2E%2E%2Fsecret.pdf", "/exports/.pdf"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(client_->get(target).status, 404);
  }
}

TEST_F(ExportsTest, OpenNeedsTheNativeWindow) {
  ASSERT_EQ(export_lesson(support::lesson({{"title", "Ouvrir"}})).status, 200);
  const fs::path record = record_viewer_argument();
  // Outside native app mode the route answers 404. The missing record file shows the viewer never
  // ran.
  EXPECT_EQ(open("ouvrir.pdf").status, 404);
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(ExportsTest, OpenPassesTheResolvedPathAsOneArgument) {
  app_->config().set_native_app(true);
  // Nothing in the name may reach a shell.
  const std::string name = "a b;$(touch pirate)'\".pdf";
  support::write_file(exports() / name, "%PDF-1.4");
  const fs::path record = record_viewer_argument();

  const http::Response reply = open("a%20b%3B%24(touch%20pirate)'%22.pdf");
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json(), (Json{{"ok", true}}));
  // The viewer receives the canonical path as one argument, and the command substitution never
  // runs, so no pirate file appears.
  EXPECT_EQ(support::read_file(record), fs::canonical(exports() / name).string());
  EXPECT_FALSE(fs::exists(root_ / "pirate"));
  EXPECT_FALSE(fs::exists(exports() / "pirate"));
}

TEST_F(ExportsTest, OpenRefusesAnythingButAPdfFileDirectlyInTheFolder) {
  app_->config().set_native_app(true);
  support::write_file(root_ / "ailleurs.pdf", "%PDF-1.4");
  support::write_file(exports() / "MAJ.PDF", "%PDF-1.4");
  support::write_file(exports() / "x.txt", "texte");
  support::write_file(exports() / "sous" / "cache.pdf", "%PDF-1.4");
  fs::create_symlink(root_ / "ailleurs.pdf", exports() / "lien.pdf");
  fs::create_symlink("sous/cache.pdf", exports() / "profond.pdf");
  fs::create_directory(exports() / "dossier.pdf");
  const fs::path record = record_viewer_argument();
  // Open refuses the same kinds of names as download, plus a symlink to a PDF in a subfolder and
  // the subfolder itself. The viewer never starts.
  for (const char* name : {"lien.pdf", "MAJ.PDF", "x.txt", "missing.pdf", "..%2Failleurs.pdf",
                           "profond.pdf", "dossier.pdf", "sous"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(open(name).status, 404);
  }
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(ExportsTest, FailingViewerAnswers500) {
  app_->config().set_native_app(true);
  support::write_file(exports() / "fiche.pdf", "%PDF-1.4");
  // One viewer exits with failure and the other cannot be started. Both give the open-failed text,
  // and the file stays in place.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"/bin/false"},
        std::vector<std::string>{"/nonexistent/velumo-viewer"}}) {
    SCOPED_TRACE(command[0]);
    use_viewer(command);
    expect_error(open("fiche.pdf"), 500, kOpenFailed);
  }
  EXPECT_TRUE(fs::exists(exports() / "fiche.pdf"));
}

}  // namespace
}  // namespace velumo::web
