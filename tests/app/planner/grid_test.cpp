/*
 * Checks how weekly_grid sorts one week's placements into day-and-period cells and sets the rest
 * aside as unplaced, each with a French reason. Each table case builds one placement with at and
 * lays it on the Monday of a school week from calendar::school_calendar. The placement must then
 * turn up either as the only placement of its cell or as the single unplaced entry, unchanged. The
 * other tests check how many cells there are and their day-major order, and that input order is
 * kept while placements of other weeks, or with no week, go to neither list.
 */
#include "app/planner/grid.h"

#include <gtest/gtest.h>

namespace velumo::planner {
namespace {

using calendar::iso_date;
using calendar::parse_iso_date;

// The sequence name is fixed, so two calls with equal arguments compare equal; the unplaced check
// below relies on that.
Placement at(std::string slug, Date monday, std::string day, std::optional<long long> period) {
  Placement p;
  p.slug = std::move(slug);
  p.sequence = "Séquence A";
  p.monday = monday;
  p.day = std::move(day);
  p.period = period;
  return p;
}

struct GridCase {
  std::string name;
  std::string canton;
  int year;
  int week;
  PlannerSettings settings;
  std::string day;
  std::optional<long long> period;
  std::string reason;  // empty: the placement enters the cell (day, period)
};

TEST(WeeklyGridTest, ReasonsAndCells) {
  const PlannerSettings defaults = DEFAULT_SETTINGS;
  // As the cases read them, the first two numbers count periods before and after the Wednesday
  // cut-off: with {0, 3}, Wednesday period 1 is already an afternoon and is refused.
  const PlannerSettings wednesday_taught{4, 2, true, "vd"};
  const PlannerSettings afternoons_only{0, 3, false, "vd"};
  const PlannerSettings mornings_only{4, 0, false, "vd"};
  // The cases also fix the order of the checks: a missing day or period wins over a closed day
  // (week 6), a closure wins over period 99, and the grid's size wins over the Wednesday setting
  // ('mornings only').
  const std::vector<GridCase> cases = {
      {"wednesday afternoon off", "vd", 2026, 2, defaults, "wednesday", 5,
       "Mercredi après-midi désactivé"},
      {"wednesday afternoon taught", "vd", 2026, 2, wednesday_taught, "wednesday", 5, ""},
      {"wednesday morning", "vd", 2026, 2, defaults, "wednesday", 4, ""},
      {"wednesday morning, taught", "vd", 2026, 2, wednesday_taught, "wednesday", 4, ""},
      {"last period", "vd", 2026, 2, defaults, "friday", 6, ""},
      {"period past the grid", "vd", 2026, 2, defaults, "monday", 7, "Période hors de la grille"},
      {"not a day key", "vd", 2026, 2, defaults, "saturday", 1, "Période hors de la grille"},
      {"a day name", "vd", 2026, 2, defaults, "Lundi", 1, "Période hors de la grille"},
      {"no day", "vd", 2026, 2, defaults, "", 1, "Jour ou période à préciser"},
      {"no period", "vd", 2026, 2, defaults, "monday", std::nullopt, "Jour ou période à préciser"},
      {"no period on a closed day", "vd", 2026, 6, defaults, "monday", std::nullopt,
       "Jour ou période à préciser"},
      {"holiday Monday", "vd", 2026, 6, defaults, "monday", 1, "Lundi du Jeûne"},
      {"closure before the grid test", "fr", 2026, 14, defaults, "tuesday", 99,
       "Immaculée Conception"},
      {"closure any period", "fr", 2026, 14, defaults, "tuesday", 1, "Immaculée Conception"},
      {"open day of a closed week", "fr", 2026, 14, defaults, "wednesday", 2, ""},
      {"before the year, monday", "fr", 2026, 1, defaults, "monday", 1, "Avant la rentrée"},
      {"before the year, tuesday", "fr", 2027, 1, defaults, "tuesday", 3, "Avant la rentrée"},
      {"before the year, wednesday", "fr", 2027, 1, defaults, "wednesday", 6, "Avant la rentrée"},
      {"first school day", "fr", 2026, 1, defaults, "thursday", 1, ""},
      {"holidays start on Thursday", "vd", 2026, 17, defaults, "thursday", 2, "Vacances d’hiver"},
      {"afternoon-only Wednesday 1", "vd", 2026, 2, afternoons_only, "wednesday", 1,
       "Mercredi après-midi désactivé"},
      {"afternoon-only Wednesday 3", "vd", 2026, 2, afternoons_only, "wednesday", 3,
       "Mercredi après-midi désactivé"},
      {"afternoon-only Tuesday", "vd", 2026, 2, afternoons_only, "tuesday", 3, ""},
      {"mornings only", "vd", 2026, 2, mornings_only, "wednesday", 5, "Période hors de la grille"},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto cal = calendar::school_calendar(c.canton, c.year);
    const Date monday = cal->monday(c.week);
    const WeeklyGrid grid =
        weekly_grid({at("x", monday, c.day, c.period)}, monday, c.settings, *cal);
    int filled = 0;
    // Counting over all cells catches a placement put in the wrong cell or put in twice.
    for (const GridCell& cell : grid.cells) filled += static_cast<int>(cell.placements.size());
    if (c.reason.empty()) {
      EXPECT_TRUE(grid.unplaced.empty());
      // Every case with an empty reason gives a period, so *c.period is set.
      const GridCell* cell = find_cell(grid.cells, c.day, static_cast<int>(*c.period));
      ASSERT_NE(cell, nullptr);
      ASSERT_EQ(cell->placements.size(), 1u);
      EXPECT_EQ(cell->placements[0].slug, "x");
      EXPECT_EQ(filled, 1);
    } else {
      ASSERT_EQ(grid.unplaced.size(), 1u);
      EXPECT_EQ(grid.unplaced[0].reason, c.reason);
      // The cast compares only the Placement fields, so an unplaced placement must come back
      // exactly as it went in.
      EXPECT_EQ(static_cast<const Placement&>(grid.unplaced[0]), at("x", monday, c.day, c.period));
      EXPECT_EQ(filled, 0);
    }
  }
}

TEST(WeeklyGridTest, CellsCoverEveryDayAndPeriodInOrder) {
  auto cal = calendar::school_calendar("vd", 2026);
  const WeeklyGrid grid = weekly_grid({}, cal->monday(1), DEFAULT_SETTINGS, *cal);
  // Default settings give 6 periods a day, so 5 days × 6 = 30 cells, listed day by day in DAYS
  // order with periods 1 to 6.
  ASSERT_EQ(grid.cells.size(), 30u);
  std::size_t i = 0;
  for (const Day& day : DAYS) {
    for (int period = 1; period <= 6; ++period, ++i) {
      EXPECT_EQ(grid.cells[i].day, day.key);
      EXPECT_EQ(grid.cells[i].period, period);
      EXPECT_TRUE(grid.cells[i].placements.empty());
    }
  }
  // With {10, 10} a day has 20 periods, so there are 100 cells; Wednesday keeps its later cells
  // even with the third setting false, and period 21 has no cell.
  const WeeklyGrid big =
      weekly_grid({}, cal->monday(1), PlannerSettings{10, 10, false, "vd"}, *cal);
  EXPECT_EQ(big.cells.size(), 100u);
  EXPECT_NE(find_cell(big.cells, "wednesday", 20), nullptr);
  EXPECT_EQ(find_cell(big.cells, "wednesday", 21), nullptr);
}

TEST(WeeklyGridTest, KeepsInputOrderAndPassesOverOtherWeeks) {
  auto cal = calendar::school_calendar("vd", 2026);
  const Date monday = cal->monday(3);
  Placement no_week = at("no-week", monday, "monday", 1);
  no_week.monday.reset();
  // other-week and no-week land in neither list; u1 (no day) and u2 (period 9) are unplaced, in
  // input order.
  const std::vector<Placement> input = {
      at("a", monday, "tuesday", 2), at("other-week", cal->monday(4), "tuesday", 2),
      at("u1", monday, "", 1),       no_week,
      at("b", monday, "tuesday", 2), at("u2", monday, "monday", 9),
      at("c", monday, "monday", 1),
  };
  const WeeklyGrid grid = weekly_grid(input, monday, DEFAULT_SETTINGS, *cal);
  const GridCell* tuesday2 = find_cell(grid.cells, "tuesday", 2);
  // a and b share Tuesday period 2 and keep their input order.
  ASSERT_EQ(tuesday2->placements.size(), 2u);
  EXPECT_EQ(tuesday2->placements[0].slug, "a");
  EXPECT_EQ(tuesday2->placements[1].slug, "b");
  EXPECT_EQ(find_cell(grid.cells, "monday", 1)->placements.size(), 1u);
  ASSERT_EQ(grid.unplaced.size(), 2u);
  EXPECT_EQ(grid.unplaced[0].slug, "u1");
  EXPECT_EQ(grid.unplaced[1].slug, "u2");
  std::size_t total = 0;
  for (const GridCell& cell : grid.cells) total += cell.placements.size();
  EXPECT_EQ(total, 3u);
}

}  // namespace
}  // namespace velumo::planner
