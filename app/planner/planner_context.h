#pragma once
// Everything one planner week shows, gathered once for the planner page and the planner PDF,
// so that both show the same thing without recomputing anything.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/planner/grid.h"
#include "app/planner/placement.h"
#include "app/planner/settings.h"

namespace velumo::lessons {
class LessonStore;
}

namespace velumo::planner {

// One column of the week: a day of DAYS and its date.
struct DayColumn {
  std::string key;   // "monday" ... "friday"
  std::string name;  // "Lundi" ... "Vendredi"
  Date date;         // monday + the day's index
};

struct PlannerContext {
  int year = 0;                 // start year of the school year shown
  int week = 0;                 // 1 .. number of school weeks of `calendar`
  PlannerSettings settings;     // the saved settings; they shape the grid whatever the canton
  std::vector<DayColumn> days;  // Monday to Friday of the shown week
  std::vector<GridCell> cells;  // every day × every period 1..morning+afternoon
  std::vector<UnplacedItem> unplaced;  // placements of this week outside the grid
  std::vector<Placement> placements;   // every lesson's, whatever its week (as resolve gives)
  // "Fiche illisible : {slug}" first (lesson-list order), then "{sequence} : {problem}" for
  // every placement with a problem, whatever its week.
  std::vector<std::string> warnings;
  std::optional<int> previous;   // week − 1, none for week 1
  std::optional<int> following;  // week + 1, none for the last school week
  Date friday;
  Date monday;
  std::shared_ptr<const velumo::calendar::SchoolCalendar> calendar;
  std::string canton;                                        // the shown canton's code
  std::vector<std::pair<std::string, std::string>> cantons;  // CANTONS: code → name, in order
  std::vector<int> years;  // the school years of the shown canton, ascending
  std::string source;      // the shown canton's official holiday page
  // code → school weeks in `year`, for the cantons that have a calendar for `year`
  std::vector<std::pair<std::string, int>> canton_limits;
  std::vector<std::pair<int, int>> year_limits;  // year → school weeks of the shown canton
  // day key → closure of its date ("" on a school day), in the order of DAYS.
  std::vector<std::pair<std::string, std::string>> closures;
};

// The week chosen by the caller; each value absent when not given. Query parameters arrive as
// JSON texts; the PDF export's JSON members as whatever kind they have.
struct PlannerArguments {
  std::optional<nlohmann::ordered_json> canton;
  std::optional<nlohmann::ordered_json> year;
  std::optional<nlohmann::ordered_json> week;
};

// The members "canton", "year" and "week" of a JSON object; other members, and any value that
// is not an object, give no arguments.
PlannerArguments arguments_from_json(const nlohmann::ordered_json& object);
// The same names among query parameters (values taken as texts, an empty text included).
PlannerArguments arguments_from_query(const std::map<std::string, std::string>& query);

// Builds the context of one week. Canton: the argument, else the saved one. Year: the argument
// read as a whole number, else the school year of `today`. Week: likewise, else the week of
// `today` in that calendar. Throws velumo::InvalidInput with one French message at the first
// failure, in the order year, calendar, week, Monday; the lessons are read only after that.
// `read_records` is called once; failures other than InvalidInput propagate from it. Every
// calendar, and the list of school years, comes from `calendars`.
PlannerContext planner_context(
    const PlannerArguments& arguments, const PlannerSettings& settings,
    const std::function<LessonRecords()>& read_records, Date today,
    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars());

// The same with the settings and the calendars read from `root` and the lessons of `store`.
PlannerContext planner_context(const PlannerArguments& arguments, const std::filesystem::path& root,
                               const lessons::LessonStore& store, Date today);

}  // namespace velumo::planner
