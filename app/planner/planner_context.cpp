/*
 * Turns the caller's arguments and the saved settings into everything one planner week shows.
 * Arguments come either from a JSON object or from query texts. planner_context settles the year,
 * the calendar and the week, and then the Monday. Any failure there throws before the lessons are
 * read. It then resolves every lesson, lays the week's grid out, and fills the navigation data:
 * neighbouring weeks, week counts per canton and per year, and each day's closure. The second
 * overload takes its settings, calendars and lessons from the data root.
 */
#include "app/planner/planner_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/common/errors.h"
#include "app/lessons/lesson_store.h"
#include "app/planner/numbers.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;

// A planner argument as a whole number: integers as they are, texts of an optional sign and
// digits, fractions cut toward zero, true and false as 1 and 0. Anything else fails with
// `message`.
long long argument_number(const Json& value, const char* message) {
  // true counts as 1 and false as 0.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v)) throw InvalidInput(message);
    // Years and weeks this far out are refused by the calendar anyway; clamping keeps the
    // conversion defined.
    constexpr double kLimit = 1e15;
    // Casting a double outside long long's range is undefined, so the value is clamped first;
    // 2024.9 gives 2024, −3.5 gives −3 and 1e300 gives 1e15.
    return static_cast<long long>(std::trunc(std::clamp(v, -kLimit, kLimit)));
  }
  // Integers and digit texts; null, arrays and objects fall through to the throw.
  if (auto v = read_whole_number(value)) return *v;
  throw InvalidInput(message);
}

constexpr const char* kBadYear = "Année scolaire illisible : un nombre entier est attendu.";
constexpr const char* kBadWeek = "Semaine scolaire illisible : un nombre entier est attendu.";
constexpr const char* kBadCanton = "Canton illisible : un code de canton est attendu.";

}  // namespace

PlannerArguments arguments_from_json(const Json& object) {
  PlannerArguments args;
  // Anything but an object leaves every argument absent, so every default applies.
  if (!object.is_object()) return args;
  if (auto it = object.find("canton"); it != object.end()) args.canton = *it;
  if (auto it = object.find("year"); it != object.end()) args.year = *it;
  if (auto it = object.find("week"); it != object.end()) args.week = *it;
  return args;
}

PlannerArguments arguments_from_query(const std::map<std::string, std::string>& query) {
  PlannerArguments args;
  // Query values become JSON strings, so "2024" is read through the text path, and an empty value
  // still counts as given.
  if (auto it = query.find("canton"); it != query.end()) args.canton = Json(it->second);
  if (auto it = query.find("year"); it != query.end()) args.year = Json(it->second);
  if (auto it = query.find("week"); it != query.end()) args.week = Json(it->second);
  return args;
}

PlannerContext planner_context(const PlannerArguments& arguments, const PlannerSettings& settings,
                               const std::function<LessonRecords()>& read_records, Date today,
                               const own_calendar::Calendars& calendars) {
  // The canton argument counts whenever it is given, even empty: an empty canton is refused
  // rather than silently replaced by the saved one.
  std::string canton = settings.canton;
  // A container canton is only flagged here. The throw waits until the year is read, so a bad year
  // is reported first.
  bool canton_is_container = false;
  if (arguments.canton) {
    const Json& given = *arguments.canton;
    if (given.is_string()) {
      canton = given.get<std::string>();
    } else if (given.is_array() || given.is_object()) {
      canton_is_container = true;
    } else {
      // dump gives texts such as "12", "true" or "null", which the calendar lookup then judges
      // like any other code.
      canton = given.dump();  // null, a number or a boolean: never a canton code
    }
  }

  const long long year_number = arguments.year ? argument_number(*arguments.year, kBadYear)
                                               : calendar::current_school_year(today);
  if (canton_is_container) throw InvalidInput(kBadCanton);
  std::shared_ptr<const calendar::SchoolCalendar> cal = calendars.calendar(canton, year_number);
  // The default week needs the calendar's week_at(today), so the week can only be read once the
  // calendar exists.
  const long long week_number =
      arguments.week ? argument_number(*arguments.week, kBadWeek) : cal->week_at(today);
  // This comes before read_records, so a week the calendar refuses ends the request before any
  // lesson is read.
  const Date monday = cal->monday(week_number);

  LessonRecords lessons = read_records();
  // Placements use the calendar's own year and canton rather than the raw arguments.
  std::vector<Placement> placements =
      resolve(lessons.records, cal->year(), cal->canton(), calendars);

  PlannerContext ctx;
  ctx.year = cal->year();
  ctx.week = static_cast<int>(week_number);
  ctx.settings = settings;
  // A day's index in DAYS is its offset from Monday: index 2 gives monday + 2, the Wednesday.
  for (std::size_t i = 0; i < DAYS.size(); ++i) {
    ctx.days.push_back({std::string(DAYS[i].key), std::string(DAYS[i].name),
                        calendar::add_days(monday, static_cast<int>(i))});
  }
  WeeklyGrid grid = weekly_grid(placements, monday, settings, *cal);
  ctx.cells = std::move(grid.cells);
  ctx.unplaced = std::move(grid.unplaced);
  ctx.warnings = std::move(lessons.warnings);
  // Problem warnings follow the unreadable-lesson warnings and cover every placement, whatever its
  // week.
  for (const Placement& p : placements) {
    if (!p.problem.empty()) ctx.warnings.push_back(p.sequence + " : " + p.problem);
  }
  // previous and following stay within 1 .. the calendar's number of school weeks.
  const int last_week = static_cast<int>(cal->weeks().size());
  if (ctx.week > 1) ctx.previous = ctx.week - 1;
  if (ctx.week < last_week) ctx.following = ctx.week + 1;
  ctx.monday = monday;
  ctx.friday = calendar::add_days(monday, 4);
  ctx.calendar = cal;
  ctx.placements = std::move(placements);
  ctx.canton = cal->canton();
  // Every canton appears in `cantons`, but only cantons with a calendar for the shown year get a
  // limit.
  for (const calendar::Canton& c : calendar::CANTONS) {
    ctx.cantons.emplace_back(std::string(c.code), std::string(c.name));
    // A year added for one canton only leaves the other without a limit to move to.
    const std::vector<int> canton_years = calendars.years(c.code);
    if (std::find(canton_years.begin(), canton_years.end(), ctx.year) == canton_years.end()) {
      continue;
    }
    ctx.canton_limits.emplace_back(
        std::string(c.code),
        static_cast<int>(calendars.calendar(c.code, ctx.year)->weeks().size()));
  }
  // One limit for each school year the shown canton has.
  for (int y : calendars.years(ctx.canton)) {
    ctx.years.push_back(y);
    ctx.year_limits.emplace_back(
        y, static_cast<int>(calendars.calendar(ctx.canton, y)->weeks().size()));
  }
  // Empty when the canton has no known source.
  ctx.source = std::string(calendar::source_of(ctx.canton).value_or(""));
  for (const DayColumn& day : ctx.days) {
    ctx.closures.emplace_back(day.key, cal->closure(day.date));
  }
  return ctx;
}

PlannerContext planner_context(const PlannerArguments& arguments, const std::filesystem::path& root,
                               const lessons::LessonStore& store, Date today) {
  const PlannerSettings settings = read_settings(root);
  // Calendars built from `root`, so calendars saved there are seen along with the built-in ones.
  const own_calendar::Calendars calendars(root);
  return planner_context(
      arguments, settings, [&store] { return records_from_store(store); }, today, calendars);
}

}  // namespace velumo::planner
