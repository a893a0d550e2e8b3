/*
 * Builds the weekly planner page ("semainier") and saves the planner settings. `planner` reads the
 * saved settings and the calendars, then asks planner_context for the requested week. The
 * lesson-listing callback it passes also collects each lesson's title, whether it belongs to a
 * sequence and its revision. Revisions for lessons read outside that listing are then filled in
 * from disk, and everything goes to planner_values, which renders "planner.html". planner_values
 * first writes the context's own fields and serialises them as `page_data`, then adds what the
 * template draws: toolbar choices, day headers, grid rows and counts. A refused year becomes the
 * 400 page of unknown_year_page, and planner_settings atomically rewrites the settings file while
 * keeping its other members.
 */
#include "app/web/planner_page.h"

#include <array>
#include <chrono>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/common/data_layout.h"
#include "app/common/errors.h"
#include "app/lessons/general_section.h"
#include "app/lessons/lesson_store.h"
#include "app/own_calendar/calendars.h"
#include "app/own_calendar/stored.h"
#include "app/planner/settings.h"
#include "app/web/create_app.h"
#include "app/web/render.h"
#include "app/web/store.h"
#include "lib/files/files.h"
#include "lib/http/json_body.h"
#include "lib/http/request.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;
using calendar::Date;

// Indexed by month number minus one, so January (1) reads entry 0 and December (12) reads entry
// 11.
constexpr std::array<std::string_view, 12> kMonths{"janvier",   "février", "mars",     "avril",
                                                   "mai",       "juin",    "juillet",  "août",
                                                   "septembre", "octobre", "novembre", "décembre"};

// Copies the name into an owned string so it can be concatenated and stored in Json.
std::string domain_name(std::string_view key) { return std::string(lessons::domain_name(key)); }

// The calendar fields are unsigned or year types; these turn them into plain ints for comparison
// and to_string.
int day_of(Date date) { return static_cast<int>(static_cast<unsigned>(date.day())); }
int month_of(Date date) { return static_cast<int>(static_cast<unsigned>(date.month())); }
int year_of(Date date) { return static_cast<int>(date.year()); }

// "17 août", "1er septembre": the French way of writing a date within a sentence.
std::string day_and_month(Date date) {
  // Only the first of a month takes the ordinal: day 1 of September gives "1er septembre", and day
  // 17 of August gives "17 août".
  const int day = day_of(date);
  return (day == 1 ? std::string("1er") : std::to_string(day)) + " " +
         std::string(kMonths[month_of(date) - 1]);
}

// "Du lundi 17 au vendredi 21 août 2026", with the month or the year repeated only when the
// week crosses one.
std::string week_range(Date monday, Date friday) {
  // How much of Monday is written depends on what differs from Friday. Same month gives "Du lundi
  // 17 au vendredi 21 août <year>", a month change gives "Du lundi 31 août au vendredi 4 septembre
  // <year>", and a year change also writes Monday's year.
  std::string from = "Du lundi ";
  if (year_of(monday) != year_of(friday)) {
    from += day_and_month(monday) + " " + std::to_string(year_of(monday));
  } else if (month_of(monday) != month_of(friday)) {
    from += day_and_month(monday);
  } else {
    from += day_of(monday) == 1 ? std::string("1er") : std::to_string(day_of(monday));
  }
  return from + " au vendredi " + day_and_month(friday) + " " + std::to_string(year_of(friday));
}

// The canton is percent-encoded because it is text taken from the request; year and week are
// integers and need no encoding.
std::string planner_href(std::string_view canton, int year, int week) {
  return "/semainier?canton=" + http::percent_encode(canton) + "&year=" + std::to_string(year) +
         "&week=" + std::to_string(week);
}

// Inclusive at both ends, compared as day counts.
bool contains(Date first, Date last, Date day) {
  return std::chrono::sys_days(first) <= std::chrono::sys_days(day) &&
         std::chrono::sys_days(day) <= std::chrono::sys_days(last);
}

// An absent value becomes an explicit JSON null, so the member always exists for the script.
Json optional_number(const std::optional<int>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Only the four planner settings, under the names their fields carry.
Json settings_json(const planner::PlannerSettings& settings) {
  Json out = Json::object();
  out["morning"] = settings.morning;
  out["afternoon"] = settings.afternoon;
  out["wednesday_afternoon"] = settings.wednesday_afternoon;
  out["canton"] = settings.canton;
  return out;
}

// A placement with what its card shows. Every key is always present: a missing one would be
// looked up in the enclosing sections of the template.
Json card_json(const planner::Placement& placement,
               const std::map<std::string, std::string>& titles,
               const std::set<std::string>& sequenced,
               const std::map<std::string, std::string>& revisions) {
  // Besides the placement's own fields, the card gets the derived labels below.
  Json out = Json::object();
  out["slug"] = placement.slug;
  out["sequence"] = placement.sequence;
  out["number"] = placement.number ? Json(*placement.number) : Json(nullptr);
  out["subject"] = placement.subject;
  out["domain"] = placement.domain;
  out["monday"] = placement.monday ? Json(calendar::iso_date(*placement.monday)) : Json(nullptr);
  out["day"] = placement.day;
  out["period"] = placement.period ? Json(*placement.period) : Json(nullptr);
  out["problem"] = placement.problem;
  out["inherited_week"] = placement.inherited_week;

  // The title falls back in order: the listed title if non-empty, else the sequence name, else
  // UNTITLED_LESSON. A lesson with no title in sequence "Les fractions" shows "Les fractions" with
  // an empty sequence_line.
  const auto title = titles.find(placement.slug);
  const std::string shown =
      title != titles.end() && !title->second.empty() ? title->second : placement.sequence;
  out["title"] = shown.empty() ? std::string(lessons::UNTITLED_LESSON) : shown;
  // A lesson without sequence is listed under its title: repeating it says nothing.
  out["sequence_line"] = placement.sequence != shown ? placement.sequence : std::string();
  // The label is empty rather than missing when there is no number, keeping the key present as the
  // template requires.
  out["number_label"] =
      placement.number ? "Leçon " + std::to_string(*placement.number) : std::string();
  out["domain_name"] = domain_name(placement.domain);
  // With no subject, the domain's display name stands in.
  out["subject_label"] =
      placement.subject.empty() ? domain_name(placement.domain) : placement.subject;
  out["href"] = "/lesson/" + http::percent_encode(placement.slug);
  out["in_sequence"] = sequenced.count(placement.slug) > 0;
  // An empty revision means none was known: the lesson vanished or failed to read after the
  // listing.
  const auto revision = revisions.find(placement.slug);
  out["revision"] = revision != revisions.end() ? revision->second : std::string();
  return out;
}

// Describes where an unplaced lesson was put. A known day key shows its display name, and an
// unknown non-empty day is quoted as written. With no day and period 3 the result is "Sans jour ·
// période 3"; with neither, it is "Ni jour ni période".
std::string where_label(const planner::Placement& placement) {
  std::string day;
  if (const auto index = planner::day_index(placement.day)) {
    day = std::string(planner::DAYS[*index].name);
  } else if (!placement.day.empty()) {
    day = "« " + placement.day + " »";
  }
  std::string period = placement.period ? "période " + std::to_string(*placement.period) : "";
  if (day.empty()) return period.empty() ? "Ni jour ni période" : "Sans jour · " + period;
  return period.empty() ? day + " · sans période" : day + " · " + period;
}

// One row per period; a day that is closed, or a Wednesday afternoon that is not taught, is
// one tall cell that the following rows leave out.
Json grid_rows(const planner::PlannerContext& context, const Json& cards_by_cell, Date today) {
  const planner::PlannerSettings& settings = context.settings;
  // With 4 morning and 2 afternoon periods, rows 1 to 6 are built. Rows 5 and 6 are afternoon
  // rows, and row 5 is the first of its half.
  const int total = settings.morning + settings.afternoon;
  Json rows = Json::array();
  for (int period = 1; period <= total; ++period) {
    const bool morning = period <= settings.morning;
    const int first_of_half = morning ? 1 : settings.morning + 1;
    Json row = Json::object();
    row["period"] = period;
    row["half"] = morning ? "Matin" : "Après-midi";
    row["half_key"] = morning ? "morning" : "afternoon";
    row["half_start"] = period == first_of_half;
    row["half_rows"] = morning ? settings.morning : settings.afternoon;
    row["afternoon_start"] = !morning && period == first_of_half;
    Json cells = Json::array();
    // context.days and context.closures are read at the same index, so closures must be at least
    // as long as days and in the same order.
    for (std::size_t d = 0; d < context.days.size(); ++d) {
      const planner::DayColumn& day = context.days[d];
      const std::string& closure = context.closures[d].second;
      Json cell = Json::object();
      cell["day"] = day.key;
      cell["day_name"] = day.name;
      cell["period"] = period;
      cell["today"] = day.date == today;
      cell["span"] = false;
      cell["closed"] = false;
      cell["off"] = false;
      cell["rows"] = 1;
      cell["label"] = "";
      cell["cell_label"] =
          day.name + " " + calendar::day_month(day.date) + ", période " + std::to_string(period);
      cell["cards"] = Json::array();
      // A closed day emits one cell in row 1 spanning every row; later rows skip it, so those rows
      // have one cell fewer.
      if (!closure.empty()) {
        if (period != 1) continue;
        cell["span"] = true;
        cell["closed"] = true;
        cell["rows"] = total;
        cell["label"] = closure;
      } else if (day.key == "wednesday" && !settings.wednesday_afternoon && !morning) {
        if (period != first_of_half) continue;
        cell["span"] = true;
        cell["off"] = true;
        cell["rows"] = settings.afternoon;
        cell["label"] = "Après-midi sans cours";
      } else {
        // at() throws when the day or period is missing, so context.cells must list every open,
        // taught cell of the week.
        cell["cards"] = cards_by_cell.at(day.key).at(std::to_string(period));
      }
      cells.push_back(std::move(cell));
    }
    row["cells"] = std::move(cells);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Only exactly 1 is singular; 0 gives "0 périodes".
std::string periods(int count) {
  return std::to_string(count) + (count == 1 ? " période" : " périodes");
}

// "4 périodes le matin, 2 périodes l’après-midi, mercredi après-midi sans cours".
std::string grid_summary(const planner::PlannerSettings& settings) {
  std::string text =
      periods(settings.morning) + " le matin, " + periods(settings.afternoon) + " l’après-midi";
  // The Wednesday phrase is added only when afternoons exist. With 0 afternoon periods the summary
  // ends at "0 périodes l’après-midi".
  if (settings.afternoon > 0) {
    text += settings.wednesday_afternoon ? ", mercredi après-midi enseigné"
                                         : ", mercredi après-midi sans cours";
  }
  return text;
}

}  // namespace

// If the shown canton is not in context.cantons, its code doubles as its name. "saved" marks the
// canton of the stored settings, which can differ from the shown one.
void add_place_choice(const planner::PlannerContext& context, Json& values) {
  std::string canton_name = context.canton;
  Json canton_options = Json::array();
  for (const auto& [code, name] : context.cantons) {
    if (code == context.canton) canton_name = name;
    canton_options.push_back({{"code", code},
                              {"name", name},
                              {"selected", code == context.canton},
                              {"saved", code == context.settings.canton}});
  }
  values["canton_name"] = canton_name;
  values["canton_options"] = std::move(canton_options);
  // The flag file is named after the percent-encoded canton code.
  values["flag"] = "/static/flags/" + http::percent_encode(context.canton) + ".svg";
  values["year_label"] = calendar::school_year_label(context.year);
  Json year_options = Json::array();
  for (const int year : context.years) {
    year_options.push_back({{"year", year},
                            {"label", calendar::school_year_label(year)},
                            {"selected", year == context.year}});
  }
  values["year_options"] = std::move(year_options);
}

Json planner_values(const planner::PlannerContext& context,
                    const std::map<std::string, std::string>& titles, Date today,
                    const std::set<std::string>& sequenced,
                    const std::map<std::string, std::string>& revisions) {
  // context.calendar is dereferenced without a check, so the context must carry a calendar.
  const calendar::SchoolCalendar& school = *context.calendar;
  // One Monday per school week; week number n is entry n−1.
  const std::vector<Date> weeks = school.weeks();

  // The fields of the context, under their own names.
  Json values = Json::object();
  values["year"] = context.year;
  values["week"] = context.week;
  values["settings"] = settings_json(context.settings);
  Json days = Json::array();
  for (const auto& day : context.days) {
    days.push_back({{"key", day.key}, {"name", day.name}, {"date", calendar::iso_date(day.date)}});
  }
  values["days"] = std::move(days);
  Json cells = Json::array();
  Json cards_by_cell = Json::object();
  // Counts cards in the grid only; unplaced lessons are counted separately below.
  int placed = 0;
  for (const auto& cell : context.cells) {
    Json cards = Json::array();
    for (const auto& placement : cell.placements)
      cards.push_back(card_json(placement, titles, sequenced, revisions));
    placed += static_cast<int>(cell.placements.size());
    // Keyed by day key and then by the period as a string, since JSON object keys are strings;
    // grid_rows reads this table.
    cards_by_cell[cell.day][std::to_string(cell.period)] = cards;
    cells.push_back({{"day", cell.day}, {"period", cell.period}, {"placements", cards}});
  }
  values["cells"] = std::move(cells);
  Json unplaced = Json::array();
  // Unplaced cards add why the planner could not place them and where they were meant to go.
  for (const auto& item : context.unplaced) {
    Json card = card_json(item, titles, sequenced, revisions);
    card["reason"] = item.reason;
    card["where"] = where_label(item);
    unplaced.push_back(std::move(card));
  }
  values["unplaced"] = std::move(unplaced);
  values["warnings"] = context.warnings;
  values["previous"] = optional_number(context.previous);
  values["following"] = optional_number(context.following);
  values["friday"] = calendar::iso_date(context.friday);
  values["monday"] = calendar::iso_date(context.monday);
  Json mondays = Json::array();
  for (const Date monday : weeks) mondays.push_back(calendar::iso_date(monday));
  values["calendar"] = {{"canton", school.canton()},
                        {"year", school.year()},
                        {"start", calendar::iso_date(school.start())},
                        {"end", calendar::iso_date(school.end())},
                        {"weeks", mondays}};
  values["canton"] = context.canton;
  Json cantons = Json::object();
  for (const auto& [code, name] : context.cantons) cantons[code] = name;
  values["cantons"] = cantons;
  values["years"] = context.years;
  values["source"] = context.source;
  Json canton_limits = Json::object();
  for (const auto& [code, limit] : context.canton_limits) canton_limits[code] = limit;
  values["canton_limits"] = canton_limits;
  Json year_limits = Json::object();
  // School years become string keys because JSON object keys must be strings.
  for (const auto& [year, limit] : context.year_limits) year_limits[std::to_string(year)] = limit;
  values["year_limits"] = year_limits;
  Json closures = Json::object();
  for (const auto& [day, closure] : context.closures) closures[day] = closure;
  values["closures"] = closures;
  // The page's script reads the same fields.
  const std::string page_data = script_json(values);

  // What the page draws from them.
  add_place_choice(context, values);
  // The school's own closures belong to the canton of the settings, whichever canton is shown.
  std::string settings_canton_name = context.settings.canton;
  // Same fallback as add_place_choice: the settings' canton code stays as the name when it is not
  // listed.
  for (const auto& [code, name] : context.cantons) {
    if (code == context.settings.canton) settings_canton_name = name;
  }
  values["settings_canton_name"] = settings_canton_name;
  Json domains = Json::array();
  for (const lessons::Domain& domain : lessons::DOMAINS) {
    domains.push_back({{"key", domain.key}, {"name", domain.name}});
  }
  values["domains"] = std::move(domains);
  Json week_options = Json::array();
  // Each label spans Monday to Friday, four days later, of that week, and the current week's entry
  // is marked selected.
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    week_options.push_back(
        {{"week", number},
         {"label", "Semaine " + std::to_string(number) + " · " + calendar::day_month(weeks[i]) +
                       "–" + calendar::day_month(calendar::add_days(weeks[i], 4))},
         {"selected", number == context.week}});
  }
  values["week_options"] = std::move(week_options);
  values["week_count"] = static_cast<int>(weeks.size());
  values["range_label"] = week_range(context.monday, context.friday);
  values["previous_href"] =
      context.previous ? planner_href(context.canton, context.year, *context.previous) : "";
  values["following_href"] =
      context.following ? planner_href(context.canton, context.year, *context.following) : "";

  // "Cette semaine" leads to the defaults of the page, which exist only while today's school
  // year has a calendar.
  const int today_year = calendar::current_school_year(today);
  bool today_known = false;
  for (const int year : context.years) today_known = today_known || year == today_year;
  // Omitting year and week lets the planner apply its own defaults, which is why the link exists
  // only when today's year is known.
  values["today_href"] =
      today_known ? "/semainier?canton=" + http::percent_encode(context.canton) : "";
  // Monday through Sunday inclusive, so on a weekend the week just ended still counts as the
  // current one.
  values["is_current_week"] =
      contains(context.monday, calendar::add_days(context.monday, 6), today);

  Json day_headers = Json::array();
  for (std::size_t d = 0; d < context.days.size(); ++d) {
    const auto& day = context.days[d];
    day_headers.push_back({{"key", day.key},
                           {"name", day.name},
                           {"date_label", calendar::day_month(day.date)},
                           {"long_date", day.name + " " + day_and_month(day.date)},
                           {"closure", context.closures[d].second},
                           {"today", day.date == today}});
  }
  values["day_headers"] = std::move(day_headers);
  values["rows"] = grid_rows(context, cards_by_cell, today);
  values["period_count"] = context.settings.morning + context.settings.afternoon;
  values["grid_summary"] = grid_summary(context.settings);
  values["has_warnings"] = !context.warnings.empty();
  values["placed_count"] = placed;
  values["unplaced_count"] = static_cast<int>(context.unplaced.size());
  // True only when the week shows no card at all, placed or unplaced.
  values["empty_week"] = placed == 0 && context.unplaced.empty();

  values["page_data"] = page_data;
  return values;
}

http::Response planner(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  const Date today = app.environment().today();
  std::map<std::string, std::string> titles;
  std::set<std::string> sequenced;  // lessons that belong to a sequence: they can be shifted
  std::map<std::string, std::string> listed_revisions;
  planner::PlannerContext context;
  // Read outside the try so the error page can still use the saved canton.
  const planner::PlannerSettings settings = planner::read_settings(folders.root);
  const own_calendar::Calendars calendars(folders.root);
  try {
    // The callback fills titles, sequenced and listed_revisions as a side effect; if
    // planner_context never calls it, they stay empty.
    context = planner::planner_context(
        planner::arguments_from_query(request.query), settings,
        [&] {
          planner::LessonRecords lessons = planner::records_from_store(store(app, folders));
          for (const auto& record : lessons.records) {
            // Empty revisions are not kept, so note_revision later reads them from disk.
            if (!record.revision.empty()) listed_revisions[record.slug] = record.revision;
            const auto title = record.general.find("title");
            // A title that is absent or not a string leaves the slug out, and card_json then falls
            // back to the sequence.
            if (title != record.general.end() && title->is_string()) {
              titles[record.slug] = title->get<std::string>();
            }
            const lessons::GeneralSection general =
                lessons::GeneralSection::of_mapping(record.general);
            // Only lessons whose organisation names a sequence get the shift action on their card.
            if (lessons::organization(general).sequence != lessons::NO_SEQUENCE) {
              sequenced.insert(record.slug);
            }
          }
          return lessons;
        },
        today, calendars);
  } catch (const InvalidInput& invalid) {
    return unknown_year_page(app, calendars, settings.canton, invalid.what(), "/semainier",
                             "planner_error.html");
  }
  // The revision of each lesson of the week, which a move sends back with the lesson: the one
  // the listing read, or for a lesson read apart from it, the one on disk now.
  std::map<std::string, std::string> revisions = std::move(listed_revisions);
  // A separate store reads the lessons that the planner placed but the listing gave no revision
  // for.
  const lessons::LessonStore lesson_store = store(app, folders);
  const auto note_revision = [&](const planner::Placement& placement) {
    // A slug already known is not read again; a failed read records nothing.
    if (revisions.count(placement.slug)) return;
    try {
      // read returns a pair whose second member is the lesson's current revision.
      revisions[placement.slug] = lesson_store.read(placement.slug).second;
    } catch (const std::exception&) {
      // Gone or broken since the listing: its move will say so.
    }
  };
  for (const auto& cell : context.cells) {
    for (const auto& placement : cell.placements) note_revision(placement);
  }
  for (const auto& item : context.unplaced) note_revision(item);
  return app.render("planner.html", planner_values(context, titles, today, sequenced, revisions));
}

// Each year link carries only the year, so the canton comes from the target page's own defaults.
// The page is always answered with status 400.
http::Response unknown_year_page(WebApp& app, const own_calendar::Calendars& calendars,
                                 std::string_view canton, std::string_view message,
                                 std::string_view address, std::string_view template_name) {
  Json values = Json::object();
  values["message"] = message;
  values["years"] = Json::array();
  Json links = Json::array();
  // The years listed and linked are those the calendars hold for the given canton, in the order
  // returned.
  for (const int year : calendars.years(canton)) {
    values["years"].push_back(year);
    links.push_back({{"year", year},
                     {"label", calendar::school_year_label(year)},
                     {"href", std::string(address) + "?year=" + std::to_string(year)}});
  }
  values["year_links"] = std::move(links);
  return app.render(template_name, values, 400);
}

// The body is validated before anything on disk is touched.
http::Response planner_settings(WebApp& app, const http::Request& request) {
  const planner::PlannerSettings settings =
      planner::validate_settings(http::json_or_null(request, true));
  try {
    // The other members of the file (the school's closures among them) stay as they are.
    const std::filesystem::path root = app.config().root();
    files::atomic_replace(
        layout::planner_settings_file(root),
        planner::settings_file_text(settings, own_calendar::read_settings_members(root)));
  } catch (const std::system_error&) {
    // atomic_replace has already removed its temporary file and left the old one alone.
    return http::json_response({{"ok", false}, {"error", kPlannerSettingsSaveFailed}}, 500);
  }
  return http::json_response({{"ok", true}});
}

}  // namespace velumo::web
