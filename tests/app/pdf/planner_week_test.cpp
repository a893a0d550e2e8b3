// The planner sheet of weeks built by the planner itself from the cantonal calendars.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/own_calendar/calendars.h"
#include "app/pdf/planner_pdf.h"
#include "app/planner/planner_context.h"
#include "tests/app/pdf/pdf_test_util.h"

namespace {

using namespace std::chrono;
using nlohmann::ordered_json;
using velumo::planner::Date;
using velumo::planner::LessonRecords;

// The words of a day column (1 = Monday) below the date line.
std::vector<std::string> day_words(const pdf_probe::Pdf& pdf, int day) {
  // Day 1 starts at 12 + 23 = 35 mm and each column is 50 mm wide. Words above the Du line or
  // below 197 mm are left out. Only page 1 is read and word order isn't kept, since callers only
  // count.
  double left = flow::mm(12 + 23 + 50 * (day - 1)), right = left + flow::mm(50);
  double top = pdf.word(1, "Du").y_max;
  std::vector<std::string> out;
  for (const auto& w : pdf.words(1))
    if (w.x_min >= left && w.x_min < right && w.y_min > top && w.y_max < flow::mm(197))
      out.push_back(w.text);
  return out;
}

long count(const std::vector<std::string>& words, const std::string& word) {
  return std::count(words.begin(), words.end(), word);
}

TEST(PlannerWeek, CantonalClosuresShowInEveryRowOfTheirDays) {
  SKIP_WITHOUT_FONTS();
  // The lesson is planned for week 1, Thursday, period 5.
  LessonRecords lessons;
  lessons.records.push_back({"fractions-1", ordered_json{{"title", "Fractions 1"},
                                                         {"sequence", "Fractions"},
                                                         {"lesson_number", "1"},
                                                         {"subject", "Mathématiques"},
                                                         {"week_number", "1"},
                                                         {"planning_day", "thursday"},
                                                         {"planning_period", "5"}}});
  struct Case {
    const char* canton;
    int week;
    const char* title;
    const char* dates;
    std::vector<long> avant_per_day;  // "Avant" in each day column
    std::vector<long> jeune_per_day;  // "Jeûne" in each day column
    long sans_cours;                  // in Wednesday's column
    long cards_on_thursday;
  };
  // In the first case, the first three days carry a closure whose name starts with Avant in all
  // six rows, and the card shows on Thursday. In the second, Monday holds Jeûne in every row,
  // Wednesday's afternoon reads Sans cours, and the week-1 lesson is absent.
  const Case cases[] = {
      {"fr",
       1,
       "Semaine scolaire 1 · Fribourg · 2026–2027",
       "Du 24.08.2026 au 28.08.2026",
       {6, 6, 6, 0, 0},
       {0, 0, 0, 0, 0},
       0,
       1},
      {"vd",
       6,
       "Semaine scolaire 6 · Vaud · 2026–2027",
       "Du 21.09.2026 au 25.09.2026",
       {0, 0, 0, 0, 0},
       {6, 0, 0, 0, 0},
       2,
       0},
  };
  for (const auto& c : cases) {
    velumo::planner::PlannerArguments arguments;
    arguments.canton = c.canton;
    arguments.year = 2026;
    arguments.week = c.week;
    // planner_context builds the week from the arguments and DEFAULT_SETTINGS and reads the
    // lessons through the callback. The Calendars argument is left at its default here.
    auto context = velumo::planner::planner_context(
        arguments, velumo::planner::DEFAULT_SETTINGS, [&] { return lessons; },
        Date{2026y, October, 15d});
    pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(context, pdf_test::kFixedDate));
    auto lines = pdf.raw_lines(1);
    EXPECT_EQ(lines[0], c.title);
    EXPECT_EQ(lines[1], c.dates);
    for (int day = 1; day <= 5; ++day) {
      auto words = day_words(pdf, day);
      // Each day is checked on its own, so a closure in the wrong column fails with that day's
      // number.
      EXPECT_EQ(count(words, "Avant"), c.avant_per_day[day - 1]) << c.title << " day " << day;
      EXPECT_EQ(count(words, "Jeûne"), c.jeune_per_day[day - 1]) << c.title << " day " << day;
    }
    EXPECT_EQ(count(day_words(pdf, 3), "Sans"), c.sans_cours) << c.title;
    // Sans is counted only in Wednesday's column, and the lesson's card only on Thursday.
    EXPECT_EQ(count(day_words(pdf, 4), "Fractions"), c.cards_on_thursday) << c.title;
  }
}

TEST(PlannerWeek, LessonOfTheWeekOnItsCard) {
  SKIP_WITHOUT_FONTS();
  LessonRecords lessons;
  // Sequence and lesson number are empty, so the card is expected to show the title, and a dash
  // for the number.
  lessons.records.push_back({"eau", ordered_json{{"title", "Le cycle de l’eau"},
                                                 {"sequence", ""},
                                                 {"lesson_number", ""},
                                                 {"subject", "Sciences"},
                                                 {"week_number", "1"},
                                                 {"planning_day", "friday"},
                                                 {"planning_period", "2"}}});
  velumo::planner::PlannerArguments arguments;
  arguments.canton = "fr";
  arguments.year = 2026;
  arguments.week = 1;
  auto context = velumo::planner::planner_context(
      arguments, velumo::planner::DEFAULT_SETTINGS, [&] { return lessons; },
      Date{2026y, October, 15d});
  pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(context, pdf_test::kFixedDate));
  auto friday = day_words(pdf, 5);
  // The title's last word appears once in Friday's column, so the card is drawn, and drawn only
  // once.
  EXPECT_EQ(count(friday, "l’eau"), 1);
  EXPECT_EQ(count(friday, "—"), 1) << "a lesson without number reads Leçon —";
}

TEST(PlannerWeek, SchoolClosureFillsItsDayAndListsItsLessonAside) {
  SKIP_WITHOUT_FONTS();
  LessonRecords lessons;
  lessons.records.push_back({"eau", ordered_json{{"title", "Le cycle de l’eau"},
                                                 {"sequence", "Eau"},
                                                 {"lesson_number", "1"},
                                                 {"subject", "Sciences"},
                                                 {"week_number", "8"},
                                                 {"planning_day", "tuesday"},
                                                 {"planning_period", "2"}}});
  // The first list is empty. A single school day of vd's own is closed, and it falls on the
  // Tuesday of week 8, where the lesson is planned.
  const velumo::own_calendar::Calendars calendars(
      {}, {{"vd", Date{2026y, October, 6d}, Date{2026y, October, 6d}, "Course d’école"}});
  velumo::planner::PlannerArguments arguments;
  arguments.canton = "vd";
  arguments.year = 2026;
  arguments.week = 8;
  auto context = velumo::planner::planner_context(
      arguments, velumo::planner::DEFAULT_SETTINGS, [&] { return lessons; },
      Date{2026y, October, 15d}, calendars);
  pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(context, pdf_test::kFixedDate));
  const auto lines = pdf.raw_lines(1);
  EXPECT_EQ(lines[0], "Semaine scolaire 8 · Vaud · 2026–2027");  // the official number
  // Tuesday's six rows carry the name; Wednesday to Friday none (Monday's column also holds
  // the list of lessons to place, below the grid).
  EXPECT_EQ(count(day_words(pdf, 2), "Course"), 6);
  for (int day = 3; day <= 5; ++day) {
    EXPECT_EQ(count(day_words(pdf, day), "Course"), 0) << "day " << day;
  }
  EXPECT_TRUE(pdf_test::contains(lines, "À placer cette semaine"))
      << ::testing::PrintToString(lines);
  // The lesson that falls on the closed day is listed as sequence · Leçon number, followed by its
  // reason, which is the closure's name.
  EXPECT_TRUE(pdf_test::contains(lines, "Eau · Leçon 1 — Course d’école"))
      << ::testing::PrintToString(lines);
}

}  // namespace
