#pragma once
// The grid of one planner week: one cell per day and period, filled with the placements of
// that week; the placements of the week that cannot enter it are listed apart with a reason.

#include <string>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/planner/placement.h"
#include "app/planner/settings.h"

namespace velumo::planner {

// One (day, period) place of the grid and the placements that fall there, in input order.
struct GridCell {
  std::string day;  // a key of DAYS
  int period = 0;   // 1 .. morning + afternoon
  std::vector<Placement> placements;
};

// A placement of the shown week that has no place in the grid, and why (French): "Jour ou
// période à préciser", the day's closure ("Vacances d’automne", "Avant la rentrée"...),
// "Période hors de la grille" or "Mercredi après-midi désactivé".
struct UnplacedItem : Placement {
  std::string reason;
};

struct WeeklyGrid {
  // Every day of DAYS in order, each with every period from 1 to morning + afternoon (the
  // untaught Wednesday afternoon included).
  std::vector<GridCell> cells;
  std::vector<UnplacedItem> unplaced;
};

// The cell of (day, period) in `cells`, or nullptr.
const GridCell* find_cell(const std::vector<GridCell>& cells, std::string_view day, int period);

// Fills the grid of the week of `monday` of `calendar`. Placements of other weeks (or without
// week) are passed over. Never throws.
WeeklyGrid weekly_grid(const std::vector<Placement>& placements, Date monday,
                       const PlannerSettings& settings, const calendar::SchoolCalendar& calendar);

}  // namespace velumo::planner
