#pragma once
// The setup page, on which the user chooses the data folder.

#include "app/web/routes.h"

namespace velumo::web {

// GET "/setup": "setup.html" with `error`, the data location's message (empty when there is
// none, and always empty without the launcher). Reads nothing on disk but the template.
http::Response setup(WebApp& app, const http::Request& request);

}  // namespace velumo::web
