#pragma once
// The route table, kept in one place (routes.cpp) in the order of registration.

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace velumo::web {

class WebApp;

// A route handler: reads the configuration through `app` at the start of its work and holds
// nothing between requests.
using PageHandler = http::Response (*)(WebApp& app, const http::Request& request);

// Registers every route whose handler exists, then the static files under "/static/".
void register_routes(WebApp& app);

}  // namespace velumo::web
