/*
 * Builds the week's cells in day-major order, every period of Monday, then every period of Tuesday
 * and so on, so a placement's cell is found by arithmetic rather than by search. reason_for
 * decides for each placement of the week whether it goes into a cell or onto the unplaced list.
 */
#include "app/planner/grid.h"

#include <algorithm>

namespace velumo::planner {

const GridCell* find_cell(const std::vector<GridCell>& cells, std::string_view day, int period) {
  for (const GridCell& cell : cells) {
    if (cell.day == day && cell.period == period) return &cell;
  }
  return nullptr;
}

WeeklyGrid weekly_grid(const std::vector<Placement>& placements, Date monday,
                       const PlannerSettings& settings, const calendar::SchoolCalendar& calendar) {
  // If total is zero or negative, max keeps the reserve count valid and the loops create no cells;
  // reason_for then sends every dated placement to unplaced.
  const int total = settings.morning + settings.afternoon;
  WeeklyGrid grid;
  grid.cells.reserve(DAYS.size() * static_cast<std::size_t>(std::max(total, 0)));
  for (const Day& day : DAYS) {
    for (int period = 1; period <= total; ++period) {
      grid.cells.push_back({std::string(day.key), period, {}});
    }
  }

  // Why a placement of this week cannot enter the grid; empty when it can.
  auto reason_for = [&](const Placement& p) -> std::string {
    // Checks run in a fixed order: a missing day or period first, then the day's closure, then the
    // grid range. A placement on a closed day is reported with the closure's name even if its
    // period is also out of range.
    if (p.day.empty() || !p.period) return "Jour ou période à préciser";
    const std::optional<int> index = day_index(p.day);
    if (index) {
      std::string closed = calendar.closure(calendar::add_days(monday, *index));
      if (!closed.empty()) return closed;
    }
    // Also catches a day key that is not in DAYS, whose closure cannot be looked up.
    if (!index || *p.period > total) return "Période hors de la grille";
    if (p.day == "wednesday" && *p.period > settings.morning && !settings.wednesday_afternoon) {
      return "Mercredi après-midi désactivé";
    }
    return {};
  };

  for (const Placement& p : placements) {
    if (p.monday != monday) continue;
    std::string reason = reason_for(p);
    if (!reason.empty()) {
      grid.unplaced.push_back(UnplacedItem{p, std::move(reason)});
      continue;
    }
    // Worked example: with total = 8, Tuesday (index 1) period 3 lands at 1 × 8 + (3 − 1) = 10.
    const auto cell =
        static_cast<std::size_t>(*day_index(p.day)) * static_cast<std::size_t>(total) +
        static_cast<std::size_t>(*p.period - 1);
    grid.cells[cell].placements.push_back(p);
  }
  return grid;
}

}  // namespace velumo::planner
