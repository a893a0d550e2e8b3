#pragma once
// The conflict copies that sync clients leave in the lessons folder, as the pages show them:
// the list, the comparison of a copy with its lesson field by field, and resolving it.

#include <string>

#include "app/web/routes.h"

namespace velumo::web {

// "1 conflit de synchronisation à résoudre", "N conflits de synchronisation à résoudre"; the
// empty text for none.
std::string conflict_count_label(std::size_t count);

// GET "/api/conflicts": {"conflicts": [{"file", "slug", "client", "title", "modified"}]}, one
// entry per copy, by file name.
http::Response list_conflicts(WebApp& app, const http::Request& request);

// GET "/api/conflicts/{file}": {"slug", "revision" (null when the lesson is gone), "lesson",
// "copy", "base" (null when none), "merged", "fields": [{"path", "base", "ours", "theirs",
// "auto"}], "file", "client", "title", "modified"}; 404 for a name that is no listed copy,
// 400 {"error"} for a copy that is no valid lesson.
http::Response conflict_comparison(WebApp& app, const http::Request& request);

// POST "/api/conflicts/resolve", body {"file", "revision" (null when the lesson is gone),
// "lesson"}: {"ok": true, "slug", "revision"}; 409 when the lesson changed since, 404 when the
// copy is gone, 400 for a lesson that fails validation.
http::Response resolve_conflict(WebApp& app, const http::Request& request);

// POST "/api/conflicts/keep-both", body {"file"}: {"ok": true, "slug"}; 404 when the copy is
// gone, 400 for a copy that is no valid lesson.
http::Response keep_both_versions(WebApp& app, const http::Request& request);

// GET "/conflits": "conflicts.html", every copy with its lesson's title, client and date.
http::Response conflicts_page(WebApp& app, const http::Request& request);

// GET "/conflits/{file}": "conflict.html", the comparison page; its script reads
// "/api/conflicts/{file}". 404 for a name that is no listed copy.
http::Response conflict_page(WebApp& app, const http::Request& request);

}  // namespace velumo::web
