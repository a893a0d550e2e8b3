#pragma once
// The weekly planner page ("semainier") and the endpoint that saves the planner settings.
//
// Thread-safety: both handlers may run in many request threads at once; each reads the
// settings, the lessons and the calendars anew. Today's date comes from the application's
// environment.

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "app/calendar/school_calendar.h"
#include "app/own_calendar/calendars.h"
#include "app/planner/planner_context.h"
#include "app/web/routes.h"

namespace velumo::web {

inline constexpr char kPlannerSettingsSaveFailed[] =
    "Impossible d’enregistrer les réglages du semainier.";

// The members from which the semainier and the year draw their choice of canton and school
// year: "canton_name", "canton_options" ({code, name, selected, saved}), "flag",
// "year_label" and "year_options" ({year, label, selected}).
void add_place_choice(const planner::PlannerContext& context, nlohmann::ordered_json& values);

// Every value that "planner.html" receives for `context`: each field of the context under its
// own name (dates as "YYYY-MM-DD", maps as JSON objects in their order, `previous` and
// `following` null when absent, `calendar` as {canton, year, start, end, weeks}), then what the
// page draws from them: the toolbar's choices and links, the grid's rows, the lesson cards
// (`titles` gives each slug's title; a missing one falls back to the sequence), and
// `page_data`, the context's fields again as JSON for the page's script. `today` marks the
// current day and decides whether the "Cette semaine" link can lead anywhere. `sequenced`
// names the lessons that belong to a sequence, whose cards offer to shift it; `revisions`
// gives the revision of each card's lesson, which a move sends back.
nlohmann::ordered_json planner_values(const planner::PlannerContext& context,
                                      const std::map<std::string, std::string>& titles,
                                      calendar::Date today,
                                      const std::set<std::string>& sequenced = {},
                                      const std::map<std::string, std::string>& revisions = {});

// GET "/semainier", query `canton`, `year`, `week`: "planner.html" (200) for the week that
// they choose, with the defaults of the saved settings and of the planner's clock; when the
// planner refuses the arguments, "planner_error.html" (400) with `message` and `years`.
// Lesson files that do not read become warnings; a file that exists but cannot be opened ends
// in the generic 500.
http::Response planner(WebApp& app, const http::Request& request);

// The 400 page (`template_name`: "planner_error.html", "year_error.html") for a school year the
// planner refuses: `message`, and each school year of `canton` in `calendars` with a link to
// `address` ("/semainier", "/annee") for that year.
http::Response unknown_year_page(WebApp& app, const own_calendar::Calendars& calendars,
                                 std::string_view canton, std::string_view message,
                                 std::string_view address, std::string_view template_name);

// POST "/api/planner/settings", body: the four planner settings as JSON. A body that is
// absent, not declared as JSON or not parseable counts as null. 400 {"ok": false, "error"}
// with the validation message (nothing written); 500 {"ok": false, "error":
// kPlannerSettingsSaveFailed} when "semainier.json" cannot be replaced (the previous file
// stays as it was, no temporary file remains); else {"ok": true}. The four settings are
// stored in the six-line layout of planner::settings_file_text, followed by the file's other
// members as they were (the school's closures).
http::Response planner_settings(WebApp& app, const http::Request& request);

}  // namespace velumo::web
