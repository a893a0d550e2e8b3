#pragma once
// The year page ("/annee"): every week of one school year, one column per subject and each
// sequence as a block over its weeks, from the same placements as the planner week.
//
// Thread-safety: the handler may run in many request threads at once; it reads the settings,
// the lessons and the calendars anew. Today's date comes from the application's environment.

#include <nlohmann/json.hpp>

#include "app/planner/planner_context.h"
#include "app/planner/year_plan.h"
#include "app/web/routes.h"

namespace velumo::web {

// Every value that "year.html" receives for `context` and its `plan`; `titles` gives each
// lesson's title by slug (a missing one falls back to its sequence).
nlohmann::ordered_json year_values(const planner::PlannerContext& context,
                                   const planner::YearPlan& plan,
                                   const std::map<std::string, std::string>& titles);

// GET "/annee", query `canton` and `year` as on the planner, with its defaults: "year.html"
// (200), or "year_error.html" (400) when the planner refuses them.
http::Response year_page(WebApp& app, const http::Request& request);

}  // namespace velumo::web
