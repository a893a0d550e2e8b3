// The year at a glance, built from a handful of lessons around Vaud's 2026–2027 calendar:
// which rows exist, where each sequence's block stands, and what is left to check.

#include "app/planner/year_plan.h"

#include <gtest/gtest.h>

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;
using calendar::iso_date;

Date D(std::string_view iso) { return *calendar::parse_iso_date(iso); }

Json lesson(std::string subject, std::string sequence, std::string number, std::string week = "",
            std::string day = "", std::string period = "") {
  Json general{{"title", sequence + " " + number},
               {"subject", std::move(subject)},
               {"sequence", std::move(sequence)},
               {"lesson_number", std::move(number)}};
  if (!week.empty()) general["week_number"] = week;
  if (!day.empty()) general["planning_day"] = day;
  if (!period.empty()) general["planning_period"] = period;
  return general;
}

YearPlan plan_of(std::vector<std::pair<std::string, Json>> lessons, std::string canton = "vd") {
  std::vector<LessonRecord> records;
  for (auto& [slug, general] : lessons) records.push_back({slug, general});
  const PlannerContext context = planner_context(
      arguments_from_query({{"canton", canton}, {"year", "2026"}}), DEFAULT_SETTINGS,
      [&] {
        return LessonRecords{records, {}};
      },
      D("2026-10-01"));
  return year_plan(context);
}

const YearColumn* column(const YearPlan& plan, std::string_view subject) {
  for (const YearColumn& c : plan.columns) {
    if (c.subject == subject) return &c;
  }
  return nullptr;
}

const YearBlock* block(const YearPlan& plan, std::string_view subject, std::string_view name) {
  const YearColumn* c = column(plan, subject);
  if (!c) return nullptr;
  for (const YearBlock& b : c->blocks) {
    if (b.sequence == name) return &b;
  }
  return nullptr;
}

// "S8 L1–L2 | S10 L3": each week of a block with its label.
std::string weeks_of(const YearBlock& b) {
  std::string out;
  for (const BlockWeek& w : b.weeks) {
    out += (out.empty() ? "S" : " | S") + std::to_string(w.week) + " " + w.label;
  }
  return out;
}

std::string parts_of(const YearBlock& b) {
  std::string out;
  for (const BlockPart& p : b.parts) {
    out += (out.empty() ? "" : " ") + std::to_string(p.first) + "-" + std::to_string(p.last);
  }
  return out;
}

TEST(YearPlanTest, RowsRunFromTheFirstToTheLastSchoolDayWithBandsAndClosedDays) {
  struct Case {
    std::string canton;
    std::string monday;
    std::string week;  // "" for a band
    std::string band;
    std::string closed;  // "day name" of closed days of a school week
  };
  const std::vector<Case> cases = {
      {"vd", "2026-08-17", "1", "", ""},
      {"vd", "2026-09-21", "6", "", "monday Lundi du Jeûne"},
      {"vd", "2026-10-12", "", "Vacances d’automne", ""},
      {"vd", "2026-10-19", "", "Vacances d’automne", ""},
      {"vd", "2026-10-26", "9", "", ""},
      {"vd", "2026-12-21", "17", "", "thursday Vacances d’hiver, friday Vacances d’hiver"},
      {"vd", "2026-12-28", "", "Vacances d’hiver", ""},
      {"vd", "2027-06-28", "39", "", ""},
      // Fribourg starts on a Thursday: the first row is that week, two days closed.
      {"fr", "2026-08-24", "1", "",
       "monday Avant la rentrée, tuesday Avant la rentrée, "
       "wednesday Avant la rentrée"},
      {"fr", "2026-12-07", "14", "", "tuesday Immaculée Conception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.canton + " " + c.monday);
    const YearPlan plan = plan_of({}, c.canton);
    const auto row = std::find_if(plan.rows.begin(), plan.rows.end(),
                                  [&](const YearRow& r) { return iso_date(r.monday) == c.monday; });
    ASSERT_NE(row, plan.rows.end());
    EXPECT_EQ(row->week ? std::to_string(*row->week) : "", c.week);
    EXPECT_EQ(row->band, c.band);
    std::string closed;
    for (const ClosedDay& d : row->closed_days) {
      closed += (closed.empty() ? "" : ", ") + d.day + " " + d.name;
    }
    EXPECT_EQ(closed, c.closed);
  }
  const YearPlan vaud = plan_of({});
  EXPECT_EQ(iso_date(vaud.rows.front().monday), "2026-08-17");
  EXPECT_EQ(iso_date(vaud.rows.back().monday), "2027-06-28");
  // Every school week is a row, in order, and no row is both a band and a school week.
  int expected = 1;
  for (const YearRow& r : vaud.rows) {
    if (r.week) EXPECT_EQ(*r.week, expected++);
    EXPECT_EQ(r.week.has_value(), r.band.empty()) << iso_date(r.monday);
  }
  EXPECT_EQ(expected - 1, 39);
  EXPECT_TRUE(vaud.columns.empty());
}

TEST(YearPlanTest, BlocksFollowTheirSequencesAcrossHolidaysAndLanes) {
  const YearPlan plan = plan_of({
      // Lesson 2 keeps week 8 but another day; lesson 3 follows lesson 1 across the holidays.
      {"f1", lesson("Mathématiques", "Fractions", "1", "8", "tuesday", "2")},
      {"f2", lesson("Mathématiques", "Fractions", "2", "8", "thursday", "1")},
      {"f3", lesson("Mathématiques", "Fractions", "3")},
      // Same subject, same weeks: a lane of its own.
      {"g1", lesson("Mathématiques", "Géométrie", "1", "8", "monday", "3")},
      {"g2", lesson("Mathématiques", "Géométrie", "2")},
      // Runs past the end of the year: its last lesson sits in 2027–2028.
      {"d1", lesson("Français", "Dictées", "1", "38", "friday", "1")},
      {"d2", lesson("Français", "Dictées", "2")},
      {"d3",
       [] {
         Json g = lesson("Français", "Dictées", "3", "1", "monday", "1");
         g["planning_year"] = "2027";
         return g;
       }()},
      {"a1", lesson("Allemand", "Wortschatz", "1", "20", "wednesday", "1")},
      {"h1", lesson("Histoire", "Les Romains", "1", "3", "monday", "1")},
  });

  // Columns by domain, then subject: languages (Allemand, Français), maths, world.
  std::vector<std::string> subjects;
  for (const YearColumn& c : plan.columns) subjects.push_back(c.subject);
  EXPECT_EQ(subjects,
            (std::vector<std::string>{"Allemand", "Français", "Mathématiques", "Histoire"}));

  struct Case {
    std::string subject, sequence, weeks, parts;
    int lane;
    std::optional<int> lesson_one;
    bool after;
  };
  const std::vector<Case> cases = {
      // Rows 8 and 9 are the autumn holidays: the block stops before them and goes on after.
      {"Mathématiques", "Fractions", "S8 L1–L2 | S10 L3", "7-7 10-11", 0, 8, false},
      {"Mathématiques", "Géométrie", "S8 L1 | S9 L2", "7-7 10-10", 1, 8, false},
      {"Français", "Dictées", "S38 L1 | S39 L2", "44-45", 0, 38, true},
      {"Allemand", "Wortschatz", "S20 L1", "23-23", 0, 20, false},
      {"Histoire", "Les Romains", "S3 L1", "2-2", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    const YearBlock* b = block(plan, c.subject, c.sequence);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(weeks_of(*b), c.weeks);
    EXPECT_EQ(parts_of(*b), c.parts);
    EXPECT_EQ(b->lane, c.lane);
    EXPECT_EQ(b->lesson_one_week, c.lesson_one);
    EXPECT_EQ(b->continues_after, c.after);
    EXPECT_FALSE(b->continues_before);
    for (const BlockPart& p : b->parts) {
      for (int r = p.first; r <= p.last; ++r) EXPECT_TRUE(plan.rows[r].week) << r;
    }
  }
  EXPECT_EQ(column(plan, "Mathématiques")->lanes, 2);
  EXPECT_EQ(column(plan, "Français")->lanes, 1);
  EXPECT_TRUE(plan.unplaced.empty());
}

TEST(YearPlanTest, LessonsTheWeekCannotTakeAreLeftToCheckAndMakeNoColumn) {
  const YearPlan plan = plan_of({
      {"jeune", lesson("Géographie", "Cartes", "1", "6", "monday", "1")},  // Lundi du Jeûne
      {"sans", lesson("Anglais", "Colours", "1", "4")},                    // no day, no period
      {"loin", lesson("Sciences", "Plantes", "1", "7", "friday", "9")},    // past the grid
      {"mer", lesson("Musique", "Chant", "1", "5", "wednesday", "6")},     // afternoon off
      {"ok", lesson("Musique", "Rythmes", "1", "5", "wednesday", "1")},
      {"hors", lesson("Musique", "Rythmes", "2", "45", "monday", "1")},  // week out of range
  });
  std::vector<std::string> unplaced;
  for (const UnplacedItem& item : plan.unplaced) unplaced.push_back(item.slug + ": " + item.reason);
  EXPECT_EQ(unplaced, (std::vector<std::string>{
                          "sans: Jour ou période à préciser", "mer: Mercredi après-midi désactivé",
                          "jeune: Lundi du Jeûne", "loin: Période hors de la grille"}));
  ASSERT_EQ(plan.columns.size(), 1u);
  EXPECT_EQ(plan.columns[0].subject, "Musique");
  ASSERT_EQ(plan.columns[0].blocks.size(), 1u);
  EXPECT_EQ(weeks_of(plan.columns[0].blocks[0]), "S5 L1");
}

TEST(YearPlanTest, WeekLabelsJoinRunsOfLessonNumbers) {
  const YearPlan plan = plan_of({
      {"a1", lesson("Mathématiques", "Mesures", "1", "2", "monday", "1")},
      {"a2", lesson("Mathématiques", "Mesures", "2", "2", "monday", "2")},
      {"a3", lesson("Mathématiques", "Mesures", "3", "2", "tuesday", "1")},
      {"a5", lesson("Mathématiques", "Mesures", "5", "2", "friday", "1")},
      {"ax", lesson("Mathématiques", "Mesures", "", "2", "friday", "2")},
  });
  const YearBlock* b = block(plan, "Mathématiques", "Mesures");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(weeks_of(*b), "S2 L1–L3, L5 et 1 leçon sans numéro");
}

}  // namespace
}  // namespace velumo::planner
