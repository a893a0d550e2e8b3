/*
 * Checks lesson_pdf, which turns a lesson JSON document into PDF bytes, by reading those bytes
 * back with pdf_probe::Pdf: page count, the Title entry, each page's text lines and single word
 * positions. Each test starts from blank_lesson() and changes only the members it is about. Every
 * build passes kFixedDate, so two builds of one lesson can be compared byte for byte. Rendering
 * tests skip when the font files are missing, while the refusal cases run either way.
 */
#include "app/pdf/lesson_pdf.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "app/pdf/fonts.h"
#include "app/pdf/warm_up.h"
#include "tests/app/pdf/pdf_test_util.h"

namespace {

using nlohmann::ordered_json;
using pdf_test::kFixedDate;
using velumo::pdf::lesson_pdf;

// The blank lesson every new lesson starts from.
ordered_json blank_lesson() {
  // Every member the sheet reads is present, holding an empty text or list, so the sheet falls
  // back to its placeholder texts. The refusal test removes single members from this shape to show
  // that each one is required.
  return ordered_json::parse(R"({
    "version": 1,
    "general": {"title": "", "sequence": "", "lesson_number": "", "week_number": "",
                "subject": "", "subdomain": "", "level": "", "duration": ""},
    "launch": {"previous_link": "", "objective": "", "task_announcement": ""},
    "activities": [],
    "summary": {"key_learnings": "", "challenges": "", "strategies": "", "closing": ""},
    "metacognition": []
  })");
}

// Resources and exercises are always filled, so the side column always has text. The procedure
// defaults to empty so that a test can see how an empty procedure is drawn.
ordered_json activity(std::string title, std::string duration, std::string procedure = "") {
  return {{"title", title},
          {"duration", duration},
          {"procedure", procedure},
          {"resources", "Livre"},
          {"exercises", "p. 4"}};
}

TEST(LessonPdf, BlankLessonIsAOnePageSheet) {
  SKIP_WITHOUT_FONTS();
  pdf_probe::Pdf pdf(lesson_pdf(blank_lesson(), kFixedDate));
  ASSERT_EQ(pdf.pages(), 1);
  EXPECT_EQ(pdf.info()["Title"], "Leçon sans titre");
  // This is pdftotext -raw order: header line, title, the three numbered sections with their
  // labels, the no-activity text, and the n / N footer last.
  EXPECT_EQ(pdf.raw_lines(1), (std::vector<std::string>{
                                  "Domaine disciplinaire",
                                  "Leçon sans titre",
                                  "01 Mise en projet",
                                  "RAPPEL DU CONNU —",
                                  "OBJECTIF —",
                                  "TÂCHE ANNONCÉE —",
                                  "02 Activités",
                                  "Aucune activité.",
                                  "03 Synthèse métacognitive",
                                  "Essentiel —",
                                  "Points délicats —",
                                  "Stratégies / aides —",
                                  "Clôture / suite —",
                                  "1 / 1",
                              }));
  // The headings keep their two spaces: "Mise" starts two spaces' width after "01".
  auto number = pdf.word(1, "01"), word = pdf.word(1, "Mise");
  // Two spaces at 12 pt, at 0.278 em each, make 2 × 0.278 × 12 = 6.672 pt between the end of 01
  // and the start of Mise.
  EXPECT_NEAR(word.x_min - number.x_max, 2 * 0.278 * 12, 0.1);
}

TEST(LessonPdf, HeaderLineTitleAndDuration) {
  SKIP_WITHOUT_FONTS();
  struct Case {
    ordered_json general;  // merged into the blank lesson's
    std::vector<std::string> first_lines;
  };
  const Case cases[] = {
      {{{"subject", "Français"}, {"lesson_number", "3"}},
       {"Français · Leçon 3", "Leçon sans titre", "01 Mise en projet"}},
      {{{"subject", "Français"}, {"lesson_number", "3"}, {"week_number", "12"}},
       {"Français · Leçon 3 · Semaine scolaire 12", "Leçon sans titre", "01 Mise en projet"}},
      {{{"week_number", "5"}, {"title", "Les fractions"}, {"duration", "45 min"}},
       {"Domaine disciplinaire · Semaine scolaire 5", "Les fractions", "45 min"}},
      {ordered_json::object(), {"Domaine disciplinaire", "Leçon sans titre", "01 Mise en projet"}},
  };
  for (const auto& c : cases) {
    auto lesson = blank_lesson();
    // With subject and lesson_number removed, a case that doesn't list them runs with those
    // members absent rather than empty, so the empty fourth case shows that the sheet accepts
    // their absence.
    lesson["general"].erase("subject");
    lesson["general"].erase("lesson_number");
    lesson["general"].update(c.general);
    pdf_probe::Pdf pdf(lesson_pdf(lesson, kFixedDate));
    auto lines = pdf.raw_lines(1);
    // Only the first three lines are kept. A shorter page is padded with empty strings, so the
    // comparison fails instead of reading past the end.
    lines.resize(3);
    EXPECT_EQ(lines, c.first_lines) << c.general.dump();
    EXPECT_EQ(pdf.info()["Title"], c.first_lines[1]);
  }
}

TEST(LessonPdf, ActivityTitleLinesAndTables) {
  SKIP_WITHOUT_FONTS();
  auto lesson = blank_lesson();
  // The first procedure holds <, > and &, which must come out as written. The second activity has
  // no title or duration and the third only a duration, so both fall back to Activité n.
  lesson["activities"] = {activity("Lecture", "", "Lire <le> texte & répondre"), activity("", ""),
                          activity("", "20 min")};
  pdf_probe::Pdf pdf(lesson_pdf(lesson, kFixedDate));
  auto lines = pdf.raw_lines(1);
  EXPECT_TRUE(pdf_test::contains(lines, "Lecture"));
  // The first procedure line and the side column's label share a baseline, so pdftotext joins them
  // into one line.
  EXPECT_TRUE(pdf_test::contains(lines, "Lire <le> texte & répondre RESSOURCES"));
  EXPECT_TRUE(pdf_test::contains(lines, "Activité 2"));
  EXPECT_TRUE(pdf_test::contains(lines, "Activité 3 · 20 min"));
  EXPECT_TRUE(pdf_test::contains(lines, "— RESSOURCES")) << "empty procedure";
  EXPECT_FALSE(pdf_test::contains(lines, "Aucune activité."));
  // Procedure 128 mm wide; the side column starts at 12 + 128 mm.
  auto side = pdf.word(1, "RESSOURCES");
  // flow::mm converts millimetres to points. The label must start right of 140 mm and less than 10
  // pt past it.
  EXPECT_GT(side.x_min, flow::mm(140));
  EXPECT_LT(side.x_min, flow::mm(140) + 10);
}

TEST(LessonPdf, MetacognitionReplacesTheSummary) {
  SKIP_WITHOUT_FONTS();
  auto lesson = blank_lesson();
  lesson["summary"] = {
      {"key_learnings", "K"}, {"challenges", "C"}, {"strategies", "S"}, {"closing", "F"}};
  // A single record replaces all four summary fields, although each of them holds text.
  lesson["metacognition"] = {{{"category", "Ce que j’ai appris"}, {"content", "Les fractions"}}};
  auto lines = pdf_probe::Pdf(lesson_pdf(lesson, kFixedDate)).raw_lines(1);
  EXPECT_TRUE(pdf_test::contains(lines, "Ce que j’ai appris Les fractions"));
  for (const char* label :
       {"Essentiel", "Points délicats", "Stratégies / aides", "Clôture / suite"})
    for (const auto& line : lines) EXPECT_EQ(line.find(label), std::string::npos) << line;

  // Without records (or without the member at all) the summary shows.
  lesson.erase("metacognition");
  lines = pdf_probe::Pdf(lesson_pdf(lesson, kFixedDate)).raw_lines(1);
  EXPECT_TRUE(pdf_test::contains(lines, "Essentiel K"));
  EXPECT_TRUE(pdf_test::contains(lines, "Clôture / suite F"));
}

TEST(LessonPdf, LongProcedureSplitsWithItsTitleOnTheFirstPage) {
  SKIP_WITHOUT_FONTS();
  std::string procedure;
  // Ninety steps, each ended by CR LF, are more than one page holds, which forces the activity to
  // split.
  for (int i = 1; i <= 90; ++i) procedure += "Étape " + std::to_string(i) + "\r\n";
  auto lesson = blank_lesson();
  // A one-element braced list is a copy of that element for clang and an array for gcc.
  lesson["activities"] = ordered_json::array({activity("Atelier", "30 min", procedure)});
  pdf_probe::Pdf pdf(lesson_pdf(lesson, kFixedDate));
  ASSERT_EQ(pdf.pages(), 2);
  // The title, the first step and the side column stay on page 1 with the start of the procedure,
  // instead of the whole activity moving on.
  EXPECT_EQ(pdf_test::page_of(pdf, "Atelier · 30 min"), 1);
  EXPECT_EQ(pdf_test::page_of(pdf, "Étape 1"), 1);
  EXPECT_EQ(pdf_test::page_of(pdf, "RESSOURCES"), 1);
  EXPECT_EQ(pdf_test::page_of(pdf, "Étape 90"), 2);
  EXPECT_EQ(pdf_test::page_of(pdf, "03 Synthèse métacognitive"), 2);
  EXPECT_EQ(pdf.raw_lines(1).back(), "1 / 2");
  EXPECT_EQ(pdf.raw_lines(2).back(), "2 / 2");
  // CR LF counts as one break: each step on its own line, none doubled.
  auto first = pdf.word(1, "1"), second = pdf.word(1, "2");
  // Procedure lines are 12 pt apart. A CR LF read as two breaks would leave an empty line and a
  // gap of about 24 pt.
  EXPECT_NEAR(second.y_max - first.y_max, 12, 0.05);
}

TEST(LessonPdf, RefusesDocumentsMissingWhatItShows) {
  struct Case {
    const char* what;
    std::function<void(ordered_json&)> change;
  };
  // Each case either removes one member the sheet reads or gives a number where a text is
  // expected.
  const Case cases[] = {
      {"no title", [](ordered_json& l) { l["general"].erase("title"); }},
      {"no launch", [](ordered_json& l) { l.erase("launch"); }},
      {"no activities", [](ordered_json& l) { l.erase("activities"); }},
      {"activity without procedure",
       [](ordered_json& l) {
         l["activities"] = {{{"title", "x"}, {"duration", ""}}};
       }},
      {"subject not a text", [](ordered_json& l) { l["general"]["subject"] = 5; }},
      {"no summary", [](ordered_json& l) { l.erase("summary"); }},
  };
  for (const auto& c : cases) {
    auto lesson = blank_lesson();
    c.change(lesson);
    // These cases don't skip without fonts, so each document must be refused whether or not the
    // faces are installed.
    EXPECT_ANY_THROW(lesson_pdf(lesson, kFixedDate)) << c.what;
  }
  // A summary is not read when metacognition records stand in for it.
  auto lesson = blank_lesson();
  lesson.erase("summary");
  lesson["metacognition"] = {{{"category", "A"}, {"content", "B"}}};
  // Building the accepted document draws text, so it is tried only when the font files exist.
  if (pdf_test::fonts_present()) {
    EXPECT_NO_THROW(lesson_pdf(lesson, kFixedDate));
  }
}

// Sheets built at the same time in several threads come out exactly as when built alone,
// each numbering its own pages. Shared text-shaping state shows first as heap corruption that
// GLib reports as a warning, so warnings abort the test.
TEST(LessonPdf, ConcurrentBuildsMatchTheirReferences) {
  SKIP_WITHOUT_FONTS();
  // GLib warnings and critical messages abort the process, so a message that would otherwise only
  // be printed fails the test.
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
  std::vector<ordered_json> lessons{blank_lesson(), blank_lesson()};
  std::string procedure;
  for (int i = 0; i < 120; ++i) procedure += "Étape " + std::to_string(i) + "\n";
  lessons[1]["general"]["title"] = "Longue";
  lessons[1]["activities"] = {activity("A", "", procedure), activity("B", "", procedure)};
  std::vector<std::string> references;
  // References are built one at a time before any thread starts. The second lesson must run past
  // two pages so that each build's own page numbering is put to the test.
  for (const auto& lesson : lessons) references.push_back(lesson_pdf(lesson, kFixedDate));
  ASSERT_GT(pdf_probe::Pdf(references[1]).pages(), 2);

  constexpr int kThreads = 8, kRounds = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  std::latch start(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        // (t + r) % 2 alternates the lesson each round and starts odd threads on the other one, so
        // both lessons are being built in every round.
        std::size_t which = (t + r) % lessons.size();
        // Whole byte strings are compared. Each thread counts into its own slot, so no counter is
        // shared between threads.
        if (lesson_pdf(lessons[which], kFixedDate) != references[which]) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The warm-up at launch runs on a thread of its own and leaves the font map it built for the
// first export, which then builds none; that export writes what it writes without warm-up.
TEST(LessonPdf, WarmUpLeavesItsFontMapToTheFirstExport) {
  SKIP_WITHOUT_FONTS();
  ordered_json lesson = blank_lesson();
  lesson["general"]["title"] = "Dictée : les accents « é, è, ê »";
  lesson["activities"] =
      ordered_json::array({activity("Lecture", "10 min", "Œuvre lue à voix haute…")});
  // The count is taken first because a map may already exist. warm_up must leave at least one and
  // add at most one.
  const std::size_t built_before = velumo::pdf::fonts()->font_maps_built();
  std::thread(velumo::pdf::warm_up).join();
  const std::size_t built = velumo::pdf::fonts()->font_maps_built();
  EXPECT_GE(built, std::size_t{1});
  EXPECT_LE(built, built_before + 1);

  const std::string first = lesson_pdf(lesson, kFixedDate);
  // The first export reuses the warm-up's map, so the count has not moved. A second export must
  // then repeat its bytes exactly.
  EXPECT_EQ(velumo::pdf::fonts()->font_maps_built(), built);
  pdf_probe::Pdf pdf(first);
  ASSERT_EQ(pdf.pages(), 1);
  EXPECT_EQ(pdf.info()["Title"], "Dictée : les accents « é, è, ê »");
  EXPECT_EQ(lesson_pdf(lesson, kFixedDate), first);
}

}  // namespace
