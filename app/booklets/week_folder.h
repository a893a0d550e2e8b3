#pragma once
// What a week's folder binds for a substitute: the lessons that the planner grid shows in one
// week, day by day and period by period, each with its whole document.

#include <memory>
#include <string>
#include <vector>

#include "app/lessons/lesson.h"
#include "app/planner/planner_context.h"

namespace velumo::lessons {
class LessonStore;
}

namespace velumo::booklets {

struct FolderLesson {
  planner::Placement placement;
  int period = 0;
  std::shared_ptr<const lessons::Lesson> lesson;  // never null
};

// One day of the week that has lessons in the grid.
struct FolderDay {
  std::string name;                   // "Lundi 8.02": the day's name and its date
  std::vector<FolderLesson> lessons;  // by period; two in one cell in the grid's order
};

// The days of `context` whose grid cells hold lessons, in the order of the week, each with
// those lessons read from `store`. A lesson whose file has vanished or no longer reads as a
// valid lesson since the week was gathered is left out. Throws a file-system error.
std::vector<FolderDay> week_folder(const planner::PlannerContext& context,
                                   const lessons::LessonStore& store);

}  // namespace velumo::booklets
