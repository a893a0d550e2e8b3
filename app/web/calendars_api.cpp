/*
 * Checks and stores the school years and the school's closures, and answers every calendar route
 * with JSON. A body describes either one year directly or an iCalendar text with a canton.
 * checked_years turns both kinds into the same list, so preview and add accept the same bodies.
 * Listing merges the built-in years with the added ones read from the data root, canton by canton.
 * Each write checks its whole body before storing, and a storage failure answers 500 with one
 * shared message.
 */
#include "app/web/calendars_api.h"

#include <string>
#include <system_error>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/common/errors.h"
#include "app/own_calendar/added_years.h"
#include "app/own_calendar/calendars.h"
#include "app/own_calendar/ics.h"
#include "app/own_calendar/stored.h"
#include "app/web/create_app.h"
#include "lib/http/json_body.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;

// Shared by both writes, which answer it with status 500 when storing throws std::system_error.
constexpr char kCalendarsSaveFailed[] =
    "Enregistrement impossible : le dossier de données refuse l’écriture. Rien n’a été modifié.";

// Parses the body as JSON and refuses anything but an object, such as an array or a bare number,
// with InvalidInput.
Json object_body(const http::Request& request) {
  Json body = http::require_json(request);
  if (!body.is_object()) throw InvalidInput("Le contenu envoyé doit être un objet JSON.");
  return body;
}

// The years a body describes, each checked; the first fault throws, naming its year when the
// body was a file of several.
struct CheckedYears {
  std::vector<own_calendar::AddedYear> years;
  std::vector<std::string> notes;
};

// Without an "ics" member the body itself is the one year. With one, the text must be a string and
// the canton a known code, checked before the file is read. Each year read from the file is then
// checked, and a fault is rethrown prefixed with that year's label, so the message says which year
// of the file failed.
CheckedYears checked_years(const Json& body) {
  CheckedYears out;
  auto ics = body.find("ics");
  if (ics == body.end()) {
    out.years.push_back(own_calendar::added_year_from_json(body));
    return out;
  }
  if (!ics->is_string()) throw InvalidInput("Fichier iCalendar illisible : un texte est attendu.");
  // A missing canton becomes JSON null, which fails the string test below and so gets the canton
  // message rather than an error from at().
  const Json canton = body.contains("canton") ? body.at("canton") : Json();
  if (!canton.is_string() || !calendar::canton_name(canton.get_ref<const std::string&>())) {
    throw InvalidInput("Canton invalide : choisissez Vaud ou Fribourg.");
  }
  own_calendar::IcsYears read =
      own_calendar::years_from_ics(canton.get_ref<const std::string&>(), ics->get<std::string>());
  for (const Json& year : read.years) {
    try {
      out.years.push_back(own_calendar::added_year_from_json(year));
    } catch (const InvalidInput& invalid) {
      throw InvalidInput(calendar::school_year_label(year.at("year").get<int>()) + " : " +
                         invalid.what());
    }
  }
  // Notes come only from reading a file; a direct year body leaves them empty.
  out.notes = std::move(read.notes);
  return out;
}

// source tells built-in years ("velumo") from added ones ("ajouté").
Json year_json(const calendar::SchoolCalendar& cal, std::string_view source) {
  Json closures = Json::array();
  for (const calendar::Closure& c : cal.closures()) {
    closures.push_back({{"first", calendar::iso_date(c.first)},
                        {"last", calendar::iso_date(c.last)},
                        {"name", c.name}});
  }
  return Json{{"canton", cal.canton()},
              {"year", cal.year()},
              {"start", calendar::iso_date(cal.start())},
              {"end", calendar::iso_date(cal.end())},
              {"closures", std::move(closures)},
              {"source", source}};
}

}  // namespace

http::Response list_calendars(WebApp& app, const http::Request&) {
  const std::filesystem::path root = app.config().root();
  const std::vector<own_calendar::AddedYear> added = own_calendar::read_added_years(root);
  Json years = Json::array();
  for (const calendar::Canton& canton : calendar::CANTONS) {
    std::vector<std::pair<int, Json>> rows;
    for (const calendar::CalendarEntry& entry : calendar::CALENDARS) {
      if (entry.canton != canton.code) continue;
      rows.emplace_back(entry.year,
                        year_json(*calendar::school_calendar(entry.canton, entry.year), "velumo"));
    }
    for (const own_calendar::AddedYear& year : added) {
      if (year.canton != canton.code) continue;
      rows.emplace_back(year.year, year_json(own_calendar::calendar_of(year), "ajouté"));
    }
    // Stable, so that for equal years the built-in row, pushed first, stays ahead of the added
    // one: built-in 2026 with added 2026 and 2025 comes out as 2025, built-in 2026, added 2026.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& row : rows) years.push_back(std::move(row.second));
  }
  Json closures = Json::array();
  for (const own_calendar::SchoolClosure& c : own_calendar::read_school_closures(root)) {
    closures.push_back(own_calendar::school_closure_json(c));
  }
  return http::json_response(Json{{"years", std::move(years)}, {"closures", std::move(closures)}});
}

http::Response preview_calendars(WebApp&, const http::Request& request) {
  const CheckedYears checked = checked_years(object_body(request));
  Json years = Json::array();
  for (const own_calendar::AddedYear& year : checked.years) {
    Json row = own_calendar::added_year_json(year);
    Json weeks = Json::array();
    const calendar::SchoolCalendar cal = own_calendar::calendar_of(year);
    // Weeks are numbered from 1: index 0, the calendar's first Monday, becomes {number: 1, monday:
    // its ISO date}.
    for (std::size_t i = 0; i < cal.weeks().size(); ++i) {
      weeks.push_back({{"number", i + 1}, {"monday", calendar::iso_date(cal.weeks()[i])}});
    }
    row["weeks"] = std::move(weeks);
    years.push_back(std::move(row));
  }
  return http::json_response(
      Json{{"ok", true}, {"years", std::move(years)}, {"notes", checked.notes}});
}

http::Response add_calendar_years(WebApp& app, const http::Request& request) {
  // Checking comes before the write, so a body or file that throws InvalidInput stores nothing.
  const CheckedYears checked = checked_years(object_body(request));
  try {
    own_calendar::store_added_years(app.config().root(), checked.years);
  } catch (const std::system_error&) {
    return http::json_response({{"ok", false}, {"error", kCalendarsSaveFailed}}, 500);
  }
  return http::json_response({{"ok", true}});
}

http::Response save_school_closures(WebApp& app, const http::Request& request) {
  const Json body = object_body(request);
  // A missing canton or closures member reaches school_closures_from_json as JSON null instead of
  // making at() throw here.
  const std::vector<own_calendar::SchoolClosure> closures = own_calendar::school_closures_from_json(
      body.contains("canton") ? body.at("canton") : Json(),
      body.contains("closures") ? body.at("closures") : Json());
  const std::string canton = body.at("canton").get<std::string>();
  try {
    own_calendar::store_school_closures(app.config().root(), canton, closures);
  } catch (const std::system_error&) {
    return http::json_response({{"ok", false}, {"error", kCalendarsSaveFailed}}, 500);
  }
  return http::json_response({{"ok", true}});
}

}  // namespace velumo::web
