#pragma once
// The school years and the school's own closures: listing them, checking a year before it is
// added, adding years and saving closures. The files live in the current data root; every
// reply is JSON. Faults: 400 {ok: false, error} with the French message, nothing written.

#include "app/web/routes.h"

namespace velumo::web {

// GET "/api/calendars": {"years": [{canton, year, start, end, closures: [{first, last, name}],
// source: "velumo" | "ajouté"}], "closures": [{canton, first, last, name}]}, years by canton
// (in CANTONS order) then year.
http::Response list_calendars(WebApp& app, const http::Request& request);

// POST "/api/calendars/preview", body {canton, year, start, end, closures} or {canton, ics}:
// {ok: true, years: [{canton, year, start, end, closures, weeks: [{number, monday}]}], notes}
// where `notes` names the years of a file left out because Velumo carries them.
http::Response preview_calendars(WebApp& app, const http::Request& request);

// POST "/api/calendars/years", the same bodies: stores the years in "calendriers.json",
// {ok: true}.
http::Response add_calendar_years(WebApp& app, const http::Request& request);

// POST "/api/calendars/closures", body {canton, closures: [{first, last, name}]}: replaces the
// school's closures of that canton in "semainier.json", {ok: true}.
http::Response save_school_closures(WebApp& app, const http::Request& request);

}  // namespace velumo::web
