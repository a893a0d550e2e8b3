/*
 * Checks the booklet PDF. It has a cover, a contents list that may run over two pages, and each
 * lesson sheet laid out as its own export would lay it out. Every page carries a footer with the
 * booklet title and the page count, and the outline has one entry per lesson. Helpers build lesson
 * JSON, wrap each lesson in a BookletEntry and gather the entries into a Booklet. The tests then
 * compare text lines and word positions read from the rendered PDF, page by page, against
 * standalone lesson exports.
 */
#include "app/pdf/booklet_pdf.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pdf/lesson_pdf.h"
#include "tests/app/pdf/pdf_test_util.h"

namespace {

using nlohmann::ordered_json;
using pdf_test::kFixedDate;
using velumo::booklets::Booklet;
using velumo::booklets::BookletEntry;
using Entry = pdf_probe::Pdf::OutlineEntry;

// Fills a fixed lesson template with a title and number. Each activity carries a twelve-line
// procedure, so six activities push a sheet onto a second page.
ordered_json sheet(const std::string& title, const std::string& number, int activities = 0) {
  ordered_json lesson = ordered_json::parse(R"({
    "version": 1,
    "general": {"title": "", "sequence": "Les fractions", "lesson_number": "", "week_number": "",
                "subject": "Mathématiques", "subdomain": "", "level": "7P", "duration": "45 min"},
    "launch": {"previous_link": "", "objective": "Comparer", "task_announcement": ""},
    "activities": [],
    "summary": {"key_learnings": "", "challenges": "", "strategies": "", "closing": ""},
    "metacognition": []
  })");
  lesson["general"]["title"] = title;
  lesson["general"]["lesson_number"] = number;
  std::string procedure;
  for (int line = 0; line < 12; ++line) procedure += "Étape " + std::to_string(line) + "\n";
  for (int i = 0; i < activities; ++i) {
    lesson["activities"].push_back({{"title", "Activité " + std::to_string(i + 1)},
                                    {"duration", "10"},
                                    {"procedure", procedure},
                                    {"resources", "Dés"},
                                    {"exercises", "p. 4"}});
  }
  return lesson;
}

BookletEntry lesson_entry(const ordered_json& lesson) {
  // The file name is the title plus ".yaml", and the lesson is held through a shared pointer. An
  // entry with a null pointer is how the tests stand for a sheet that did not read.
  return {lesson["general"]["title"].get<std::string>() + ".yaml",
          lesson["general"]["lesson_number"].get<std::string>(),
          lesson["general"]["title"].get<std::string>(),
          std::make_shared<const ordered_json>(lesson)};
}

Booklet fractions(std::vector<ordered_json> lessons) {
  // The cover shows the title, subject, level as "Niveau : …", a lesson count and the weeks line;
  // "maths" does not appear on any page checked here.
  Booklet booklet{
      "Les fractions", "Mathématiques", "maths", "7P", "Semaines 6 à 8 · Vaud · 2026–2027", {}};
  for (const auto& lesson : lessons) booklet.entries.push_back(lesson_entry(lesson));
  return booklet;
}

// The lines of a page without its footer.
std::vector<std::string> body_lines(const pdf_probe::Pdf& pdf, int page) {
  auto lines = pdf.raw_lines(page);
  // Booklet and standalone footers differ, so the last line is dropped before comparing bodies.
  if (!lines.empty()) lines.pop_back();
  return lines;
}

TEST(BookletPdf, CoverContentsSheetsFooterAndOutline) {
  SKIP_WITHOUT_FONTS();
  const std::vector<ordered_json> lessons{sheet("Partager", "1"), sheet("Comparer", "2", 6),
                                          sheet("Ranger", "3")};
  Booklet booklet = fractions(lessons);
  // Gets no pages and does not count in "3 leçons"; the contents list it as "Fiche illisible :
  // brouillon.yaml".
  booklet.entries.push_back({"brouillon.yaml", "", "", nullptr});
  pdf_probe::Pdf pdf(velumo::pdf::booklet_pdf(booklet, kFixedDate));

  // Lesson 2 takes two pages on its own, and keeps them in the booklet.
  ASSERT_EQ(pdf_probe::Pdf(velumo::pdf::lesson_pdf(lessons[1], kFixedDate)).pages(), 2);
  // Six pages: cover, contents, then 1 + 2 + 1 pages for the three sheets.
  ASSERT_EQ(pdf.pages(), 6);
  EXPECT_EQ(pdf.info()["Title"], "Les fractions");
  EXPECT_EQ(pdf.info()["Page size"], "595.276 x 841.89 pts (A4)");
  EXPECT_EQ(pdf.page_sizes(), std::vector<std::string>(6, "595.276 x 841.89 pts (A4)"));

  EXPECT_EQ(pdf.raw_lines(1),
            (std::vector<std::string>{"Les fractions", "Mathématiques", "Niveau : 7P", "3 leçons",
                                      "Semaines 6 à 8 · Vaud · 2026–2027",
                                      "Les fractions · page 1 / 6"}));
  EXPECT_EQ(pdf.raw_lines(2),
            (std::vector<std::string>{"Sommaire", "N° Leçon Page", "1 Partager 3", "2 Comparer 4",
                                      "3 Ranger 6", "Fiche illisible : brouillon.yaml",
                                      "Les fractions · page 2 / 6"}));
  for (int page = 1; page <= 6; ++page) {
    EXPECT_EQ(pdf.raw_lines(page).back(), "Les fractions · page " + std::to_string(page) + " / 6");
  }
  // Each sheet as its own export lays it out, page by page; only the footer differs.
  int page = 3;
  for (const auto& lesson : lessons) {
    pdf_probe::Pdf alone(velumo::pdf::lesson_pdf(lesson, kFixedDate));
    for (int own = 1; own <= alone.pages(); ++own, ++page) {
      SCOPED_TRACE(page);
      EXPECT_EQ(body_lines(pdf, page), body_lines(alone, own));
      // The first word sits at the same height as in the standalone export, so the footer change
      // shifts nothing.
      EXPECT_NEAR(pdf.words(page).front().y_min, alone.words(own).front().y_min, 0.01);
    }
  }
  // Each outline entry is at level 0 and points at the page where its sheet begins.
  EXPECT_EQ(pdf.outline(), (std::vector<Entry>{{0, 3, "Leçon 1 · Partager"},
                                               {0, 4, "Leçon 2 · Comparer"},
                                               {0, 6, "Leçon 3 · Ranger"}}));
}

// Page numbers in the contents depend on the contents' own length: with enough lessons they
// take two pages, and every number must still lead to its sheet.
TEST(BookletPdf, LongContentsPointAtTheRightPages) {
  SKIP_WITHOUT_FONTS();
  std::vector<ordered_json> lessons;
  for (int i = 1; i <= 45; ++i)
    lessons.push_back(sheet("Séance " + std::to_string(i), std::to_string(i)));
  Booklet booklet = fractions(lessons);
  // Cleared fields drop the level and weeks lines from the cover, as the expected cover lines
  // show.
  booklet.weeks.clear();
  booklet.level.clear();
  pdf_probe::Pdf pdf(velumo::pdf::booklet_pdf(booklet, kFixedDate));

  // Forty-eight pages: a cover, two contents pages, and one page for each of the 45 sheets.
  ASSERT_EQ(pdf.pages(), 1 + 2 + 45);
  EXPECT_EQ(pdf.raw_lines(1),
            (std::vector<std::string>{"Les fractions", "Mathématiques", "45 leçons",
                                      "Les fractions · page 1 / 48"}));
  EXPECT_EQ(pdf.raw_lines(3).front(), "N° Leçon Page");  // the header row repeats
  for (int i : {1, 30, 45}) {
    const std::string title = "Séance " + std::to_string(i);
    // Sheet i starts at 3 + i, after the cover and both contents pages; for example sheet 30
    // starts on page 33.
    const int expected = 3 + i;
    // A row may land on either contents page, depending on where the first page breaks.
    EXPECT_TRUE(pdf_test::contains(pdf.raw_lines(2), std::to_string(i) + " " + title + " " +
                                                         std::to_string(expected)) ||
                pdf_test::contains(pdf.raw_lines(3), std::to_string(i) + " " + title + " " +
                                                         std::to_string(expected)))
        << title;
    EXPECT_TRUE(pdf_test::contains(pdf.raw_lines(expected), title)) << expected;
  }
  const auto outline = pdf.outline();
  ASSERT_EQ(outline.size(), 45u);
  EXPECT_EQ(outline.back(), (Entry{0, 48, "Leçon 45 · Séance 45"}));
}

}  // namespace
