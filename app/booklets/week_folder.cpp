/*
 * Builds a substitute's week folder by walking the planner context's day columns in order and, for
 * each, the grid cells of that day, loading every placement's lesson from the store. Placements
 * whose file vanished or became invalid are skipped, and days left without lessons are dropped.
 */
#include "app/booklets/week_folder.h"

#include "app/common/errors.h"
#include "app/lessons/lesson_store.h"

namespace velumo::booklets {

std::vector<FolderDay> week_folder(const planner::PlannerContext& context,
                                   const lessons::LessonStore& store) {
  std::vector<FolderDay> days;
  for (const planner::DayColumn& column : context.days) {
    FolderDay day{column.name + " " + calendar::day_month(column.date), {}};
    // The cells list every period of one day before the next day.
    for (const planner::GridCell& cell : context.cells) {
      // Every cell is scanned for each day, so lessons within a day follow the order of
      // context.cells.
      if (cell.day != column.key) continue;
      for (const planner::Placement& placement : cell.placements) {
        try {
          day.lessons.push_back(
              {placement, cell.period,
               std::make_shared<const lessons::Lesson>(store.load(placement.slug))});
        } catch (const NotFound&) {
        } catch (const InvalidInput&) {
        }
      }
    }
    if (!day.lessons.empty()) days.push_back(std::move(day));
  }
  return days;
}

}  // namespace velumo::booklets
