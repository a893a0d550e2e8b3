// The school year as a PDF, built by the planner from the cantonal calendars: every week and
// every band in the text, the running head and "Page n / N" on each page, no text under 7 pt.

#include "app/pdf/year_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/planner/planner_context.h"
#include "tests/app/pdf/pdf_test_util.h"

namespace {

using nlohmann::ordered_json;
using velumo::planner::LessonRecords;

ordered_json lesson(std::string subject, std::string sequence, std::string number, std::string week,
                    std::string day) {
  ordered_json general{{"title", sequence + " " + number}, {"subject", std::move(subject)},
                       {"sequence", std::move(sequence)},  {"lesson_number", std::move(number)},
                       {"planning_day", std::move(day)},   {"planning_period", "1"}};
  if (!week.empty()) general["week_number"] = week;
  return general;
}

// The height of the box that pdftotext gives a word set at 7 pt, the lowest of the two faces.
// A box holds the font's ascent and descent, taller than the size itself: a box of 7 points
// would let text of about 6 pt through.
double seven_point_box() {
  using velumo::pdf::BODY;
  const std::string bytes = velumo::pdf::build_pdf(
      {velumo::pdf::paragraph("Hauteur", BODY.with_size(7, 9)),
       velumo::pdf::paragraph("Hauteur", BODY.with_face("Velumo-Bold").with_size(7, 9))},
      "7 pt", velumo::pdf::A4_LANDSCAPE, pdf_test::kFixedDate);
  const pdf_probe::Pdf pdf(bytes);
  double lowest = 1e9;
  for (const auto& word : pdf.words(1)) lowest = std::min(lowest, word.y_max - word.y_min);
  return lowest;
}

TEST(YearPdf, EveryWeekAndBandOnReadablePagesWithHeadsAndNumbers) {
  SKIP_WITHOUT_FONTS();
  const double seven = seven_point_box();
  ASSERT_GT(seven, 7.0);
  ASSERT_LT(seven, 10.0);
  LessonRecords lessons;
  lessons.records.push_back({"f1", lesson("Mathématiques", "Fractions", "1", "8", "tuesday")});
  lessons.records.push_back({"f2", lesson("Mathématiques", "Fractions", "2", "8", "friday")});
  lessons.records.push_back({"f3", lesson("Mathématiques", "Fractions", "3", "", "tuesday")});
  lessons.records.push_back({"d1", lesson("Français", "Dictées", "1", "20", "monday")});
  lessons.records.push_back({"e1", lesson("Sciences", "L’eau", "1", "30", "wednesday")});

  for (const char* canton : {"vd", "fr"}) {
    SCOPED_TRACE(canton);
    const auto context = velumo::planner::planner_context(
        velumo::planner::arguments_from_query({{"canton", canton}, {"year", "2026"}}),
        velumo::planner::DEFAULT_SETTINGS, [&] { return lessons; },
        *velumo::calendar::parse_iso_date("2026-10-01"));
    const auto plan = velumo::planner::year_plan(context);
    const pdf_probe::Pdf pdf(velumo::pdf::year_pdf(context, plan, pdf_test::kFixedDate));

    const int pages = pdf.pages();
    EXPECT_GE(pages, 1);
    EXPECT_LE(pages, 3);  // 46 weeks or so: a couple of pages, never one per month
    EXPECT_EQ(pdf.info().at("Title"), velumo::pdf::year_title(context));
    std::string all;
    for (int page = 1; page <= pages; ++page) {
      const auto lines = pdf.raw_lines(page);
      EXPECT_TRUE(pdf_test::contains(lines, velumo::pdf::year_title(context))) << page;
      EXPECT_TRUE(
          pdf_test::contains(lines, "Page " + std::to_string(page) + " / " + std::to_string(pages)))
          << page;
      for (const auto& line : lines) all += line + "\n";
      for (const auto& word : pdf.words(page)) {
        EXPECT_GE(word.y_max - word.y_min, seven - 0.01) << word.text << " on page " << page;
      }
    }
    for (const auto& row : plan.rows) {
      const std::string dates =
          velumo::calendar::day_month(row.monday) + "–" +
          velumo::calendar::day_month(velumo::calendar::add_days(row.monday, 4));
      const std::string label = row.week ? "S" + std::to_string(*row.week) + " · " + dates : dates;
      EXPECT_NE(all.find(label), std::string::npos) << label;
      if (!row.week) EXPECT_NE(all.find(row.band), std::string::npos) << row.band;
    }
    for (const char* text : {"Mathématiques", "Français", "Sciences", "Fractions · L1–L2",
                             "Fractions · L3", "Dictées · L1", "L’eau · L1"}) {
      EXPECT_NE(all.find(text), std::string::npos) << text;
    }
  }
}

}  // namespace
