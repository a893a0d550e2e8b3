/*
 * Builds the year view of the planner. year_page takes one snapshot of the data folders, reads
 * settings and calendars, and builds a planner context while collecting lesson titles, then
 * renders year.html from the year plan. year_values lays that plan out as columns with lanes and
 * one row per week or band. In each row, a lane gets a cell where a block part starts, an empty
 * cell where nothing covers it, and no cell where a part from an earlier row spans it. block_json
 * describes one part of a block.
 */
#include "app/web/year_page.h"

#include <algorithm>
#include <map>
#include <string>

#include "app/calendar/school_calendar.h"
#include "app/common/errors.h"
#include "app/lessons/lesson.h"
#include "app/own_calendar/calendars.h"
#include "app/planner/moves.h"
#include "app/planner/settings.h"
#include "app/web/create_app.h"
#include "app/web/planner_page.h"
#include "app/web/render.h"
#include "app/web/store.h"
#include "lib/http/request.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;
using calendar::Date;

// "21.09–25.09": Monday to Friday of a row.
std::string row_dates(Date monday) {
  return calendar::day_month(monday) + "–" + calendar::day_month(calendar::add_days(monday, 4));
}

// Reads the first and last week, so a block needs at least one week; weeks 5 to 5 give "semaine
// 5", weeks 5 to 8 give "semaines 5 à 8".
std::string weeks_phrase(const planner::YearBlock& block) {
  const int first = block.weeks.front().week;
  const int last = block.weeks.back().week;
  return first == last ? "semaine " + std::to_string(first)
                       : "semaines " + std::to_string(first) + " à " + std::to_string(last);
}

// first_part is true only for part 0, and only weeks whose row lies in [part.first, part.last] are
// listed.
Json block_json(const planner::YearBlock& block, const planner::BlockPart& part, bool first_part,
                const std::string& subject_label,
                const std::map<std::string, std::string>& titles) {
  Json out = Json::object();
  out["sequence"] = block.sequence;
  out["subject"] = block.subject;
  out["subject_label"] = subject_label;
  out["domain"] = block.domain;
  out["rows"] = part.last - part.first + 1;
  out["first_part"] = first_part;
  // A block is movable unless the first lesson of its first week is standalone, so that week needs
  // at least one lesson.
  out["movable"] = !block.weeks.front().lessons.front().standalone;
  // A drag measures the move from the week where the dragged part begins.
  const auto part_start =
      std::find_if(block.weeks.begin(), block.weeks.end(),
                   [&](const planner::BlockWeek& week) { return week.row >= part.first; });
  // The first week whose row is at or after part.first; if there is none, the block's first week
  // is used.
  out["first_week"] = part_start != block.weeks.end() ? part_start->week : block.weeks.front().week;
  out["lesson_one_week"] =
      block.lesson_one_week ? Json(*block.lesson_one_week) : Json(block.weeks.front().week);
  out["name"] = block.sequence + ", " + subject_label + ", " + weeks_phrase(block);
  // continues_before shows only on the first part and continues_after only on the part ending
  // where the last part ends, so a split block shows each once.
  out["continues_before"] = block.continues_before && first_part;
  out["continues_after"] = block.continues_after && part.last == block.parts.back().last;
  Json weeks = Json::array();
  for (const planner::BlockWeek& week : block.weeks) {
    if (week.row < part.first || week.row > part.last) continue;
    Json lessons = Json::array();
    for (const planner::Placement& lesson : week.lessons) {
      const auto title = titles.find(lesson.slug);
      const std::string shown = title != titles.end() && !title->second.empty()
                                    ? title->second
                                    : std::string(lessons::UNTITLED_LESSON);
      // Short label: "Fiche" for a standalone lesson, "L3" for lesson number 3, or "L ?" when the
      // number is unknown.
      lessons.push_back({{"slug", lesson.slug},
                         {"href", "/lesson/" + http::percent_encode(lesson.slug)},
                         {"short", lesson.standalone ? std::string("Fiche")
                                   : lesson.number   ? "L" + std::to_string(*lesson.number)
                                                     : std::string("L ?")},
                         {"title", shown}});
    }
    weeks.push_back(
        {{"week", week.week},
         {"label", week.label.empty() ? block.sequence : block.sequence + " · " + week.label},
         {"lessons", std::move(lessons)}});
  }
  out["weeks"] = std::move(weeks);
  return out;
}

}  // namespace

Json year_values(const planner::PlannerContext& context, const planner::YearPlan& plan,
                 const std::map<std::string, std::string>& titles) {
  Json values = Json::object();
  values["canton"] = context.canton;
  values["year"] = context.year;
  add_place_choice(context, values);
  values["planner_href"] = "/semainier?canton=" + http::percent_encode(context.canton) +
                           "&year=" + std::to_string(context.year);

  // Columns, and for each lane of each column the block part that starts on each row.
  int lanes = 0;
  Json columns = Json::array();
  // (column, lane) → row → (block, part); and which (column, lane, row) a part covers.
  std::vector<std::vector<std::map<int, Json>>> starts;
  std::vector<std::vector<std::vector<bool>>> covered;
  // starts[c][lane] maps a row index to the JSON of the part beginning there; covered[c][lane][r]
  // is true on every row a part spans, its start row included.
  for (const planner::YearColumn& column : plan.columns) {
    columns.push_back({{"label", column.label},
                       {"domain", column.domain},
                       {"domain_name", std::string(lessons::domain_name(column.domain))},
                       {"lanes", column.lanes}});
    lanes += column.lanes;
    // One entry per lane; block.lane and the part rows must lie within the column's lane count and
    // plan.rows, as they index these vectors with [].
    starts.emplace_back(static_cast<std::size_t>(column.lanes));
    covered.emplace_back(static_cast<std::size_t>(column.lanes),
                         std::vector<bool>(plan.rows.size(), false));
    for (const planner::YearBlock& block : column.blocks) {
      for (std::size_t p = 0; p < block.parts.size(); ++p) {
        const planner::BlockPart& part = block.parts[p];
        starts.back()[static_cast<std::size_t>(block.lane)][part.first] =
            block_json(block, part, p == 0, column.label, titles);
        for (int r = part.first; r <= part.last; ++r) {
          covered.back()[static_cast<std::size_t>(block.lane)][static_cast<std::size_t>(r)] = true;
        }
      }
    }
  }
  values["columns"] = std::move(columns);
  // lane_count is at least 1, so a plan without columns still lays out one column.
  values["has_columns"] = lanes > 0;
  values["lane_count"] = std::max(lanes, 1);

  Json rows = Json::array();
  Json week_options = Json::array();
  for (std::size_t r = 0; r < plan.rows.size(); ++r) {
    const planner::YearRow& row = plan.rows[r];
    Json out = Json::object();
    out["monday"] = calendar::iso_date(row.monday);
    out["dates"] = row_dates(row.monday);
    // Rows without a week number are bands: they get no cells and no week option.
    out["is_band"] = !row.week.has_value();
    out["band"] = row.band;
    out["week"] = row.week ? Json(*row.week) : Json("");
    out["heading"] = row.week ? "S" + std::to_string(*row.week) + " · " + row_dates(row.monday)
                              : row_dates(row.monday);
    Json closed = Json::array();
    for (const planner::ClosedDay& day : row.closed_days) {
      const auto index = planner::day_index(day.day);
      // index is dereferenced, so every closed day must map to a known day; each entry reads as
      // day name, day-month, then the closure's name.
      closed.push_back(std::string(planner::DAYS[static_cast<std::size_t>(*index)].name) + " " +
                       calendar::day_month(day.date) + " : " + day.name);
    }
    out["closed_days"] = std::move(closed);
    Json cells = Json::array();
    if (row.week) {
      for (std::size_t c = 0; c < starts.size(); ++c) {
        for (std::size_t lane = 0; lane < starts[c].size(); ++lane) {
          // For each lane: a part starting on this row adds its block, and an uncovered row adds
          // an empty cell. A row inside a part that began earlier adds nothing, since that part's
          // cell spans it.
          const auto start = starts[c][lane].find(static_cast<int>(r));
          if (start != starts[c][lane].end()) {
            cells.push_back({{"block", start->second}});
          } else if (!covered[c][lane][r]) {
            cells.push_back({{"block", false}});
          }
        }
      }
      // With no columns at all, one empty cell fills the row, matching lane_count 1.
      if (starts.empty()) cells.push_back({{"block", false}});
      week_options.push_back(
          {{"week", *row.week},
           {"label", "Semaine " + std::to_string(*row.week) + " · " + row_dates(row.monday)}});
    }
    out["cells"] = std::move(cells);
    rows.push_back(std::move(out));
  }
  values["rows"] = std::move(rows);
  values["week_options"] = std::move(week_options);

  Json unplaced = Json::array();
  for (const planner::UnplacedItem& item : plan.unplaced) {
    const auto title = titles.find(item.slug);
    // An unplaced item without a title falls back to its sequence name, not to the untitled label.
    const std::string shown =
        title != titles.end() && !title->second.empty() ? title->second : item.sequence;
    const std::string week =
        item.monday ? "Semaine du " + calendar::swiss_date(*item.monday) : std::string();
    unplaced.push_back({{"title", shown},
                        {"href", "/lesson/" + http::percent_encode(item.slug)},
                        {"week", week},
                        {"reason", item.reason}});
  }
  values["unplaced"] = std::move(unplaced);
  values["warnings"] = context.warnings;
  values["has_checks"] = !plan.unplaced.empty() || !context.warnings.empty();

  // Carrying into the next school year needs its calendar: without it the button says so.
  const bool next_known = std::find(context.years.begin(), context.years.end(), context.year + 1) !=
                          context.years.end();
  values["next_label"] = calendar::school_year_label(context.year + 1);
  Json page_data = Json::object();
  page_data["canton"] = context.canton;
  page_data["year"] = context.year;
  page_data["next_year"] = context.year + 1;
  // The next year is known when context.year + 1 is among context.years; otherwise next_missing
  // carries calendar_missing's message, else the empty text.
  page_data["next_missing"] =
      next_known ? std::string() : planner::calendar_missing(context.year + 1);
  // Goes through script_json so the JSON can sit in a script element without closing it.
  values["page_data"] = script_json(page_data);
  return values;
}

http::Response year_page(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  const calendar::Date today = app.environment().today();
  // The year has no week of its own: the planner's default week is as good as any.
  planner::PlannerArguments arguments = planner::arguments_from_query(request.query);
  // Clearing the week lets the planner context fall back to its default week.
  arguments.week.reset();
  std::map<std::string, std::string> titles;
  // The years and closures of the data folder too, as on the semainier.
  const own_calendar::Calendars calendars(folders.root);
  const planner::PlannerSettings settings = planner::read_settings(folders.root);
  planner::PlannerContext context;
  try {
    // The lesson loader is passed as a callable; titles fills only if it runs, taking each
    // record's general title when that is a string.
    context = planner::planner_context(
        arguments, settings,
        [&] {
          // Uses the same folders snapshot as the calendars and settings, so a data-folder switch
          // during the request is not seen.
          planner::LessonRecords lessons = planner::records_from_store(store(app, folders));
          for (const auto& record : lessons.records) {
            const auto title = record.general.find("title");
            if (title != record.general.end() && title->is_string()) {
              titles[record.slug] = title->get<std::string>();
            }
          }
          return lessons;
        },
        today, calendars);
  } catch (const InvalidInput& invalid) {
    // InvalidInput from building the context ends on year_error.html; any other exception leaves
    // this function.
    return unknown_year_page(app, calendars, settings.canton, invalid.what(), "/annee",
                             "year_error.html");
  }
  const planner::YearPlan plan = planner::year_plan(context);
  return app.render("year.html", year_values(context, plan, titles));
}

}  // namespace velumo::web
