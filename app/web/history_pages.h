#pragma once
// The archives as the pages show them: the versions of a lesson (JSON for the editor's
// "Versions" dialog), the page of deleted lessons, and bringing either back. The archives
// themselves are never changed: a version comes back through the ordinary save, a deleted
// lesson by exclusive creation beside whatever took its name meanwhile.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/lessons/history.h"
#include "app/web/routes.h"

namespace velumo::web {

// "mardi 15 décembre 2026 à 14 h 32": the local date and time of a stamp
// "YYYYMMDD-HHMMSS-ffffff" (an archive folder's, or a draft's); empty for anything else.
std::string french_date_time(std::string_view stamp);

// How many deleted lessons the "/corbeille" page lists; 0 when the archives cannot be read.
std::size_t deleted_lesson_count(const WebApp& app);

// GET "/api/lessons/{slug}/versions": {"ok": true, "versions": [{"id", "kind", "stamp",
// "title", "valid", "date", "earlier_lesson"}, …]}, newest first. 404 for a slug outside the
// pattern, or when neither the lesson nor any archived version of it exists.
http::Response lesson_versions(WebApp& app, const http::Request& request);

// GET "/api/lessons/{slug}/versions/{id}": {"ok": true, "lesson": {…}}; 400 {"ok": false,
// "error"} for an archived file that is not a valid lesson; 404 for a bad or unknown id.
http::Response lesson_version(WebApp& app, const http::Request& request);

// POST "/api/lessons/{slug}/restore", body {"version": id, "revision": the page's revision}:
// the save's own reply ({"ok": true, "slug", "revision"}, 409 on a conflict).
http::Response restore_lesson_version(WebApp& app, const http::Request& request);

// POST "/api/trash/restore", body {"version": id}: {"ok": true, "slugs": [the slugs created],
// "renamed": [{"from", "to"}, …] for those that came back under another name};
// 409 when none of its lessons can come back; 404 for an id that is no deletion act.
http::Response restore_deleted(WebApp& app, const http::Request& request);

// GET "/corbeille": "trash.html", the deletion acts that hold lessons still gone.
http::Response trash(WebApp& app, const http::Request& request);

}  // namespace velumo::web
