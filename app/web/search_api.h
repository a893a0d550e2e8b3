#pragma once
// The full-text search of the home page's search box, as JSON.

#include "app/web/routes.h"

namespace velumo::web {

// GET "/api/search?q=…": {"query", "total", "results": [{"slug", "title", "sequence",
// "subject", "snippets": [{"where", "text", "marks": [[start, end], …]}, …]}, …]}: at most
// 50 lessons, title matches first, marks in code points of the snippet. 400 {"error"} for a
// query longer than 500 characters. Files that do not read as lessons are not searched.
// Changes nothing on disk.
http::Response search_lessons(WebApp& app, const http::Request& request);

}  // namespace velumo::web
