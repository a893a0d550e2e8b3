/*
 * Renders the setup page with the data location's error message, or the empty text when no data
 * location is configured.
 */
#include "app/web/setup.h"

#include "app/location/data_location.h"
#include "app/web/create_app.h"

namespace velumo::web {

http::Response setup(WebApp& app, const http::Request&) {
  const location::DataLocation* location = app.config().data_location();
  return app.render("setup.html", {{"error", location != nullptr ? location->error() : ""}});
}

}  // namespace velumo::web
