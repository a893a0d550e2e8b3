#include "app/web/data_folder.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "app/location/data_location.h"

namespace velumo::web {
namespace {

location::DataLocation& required_location(WebApp& app) {
  location::DataLocation* location = app.config().data_location();
  if (location == nullptr) throw http::HttpError(404);
  return *location;
}

// The folder typed on the setup page of the browser mode, where no dialog exists.
std::string typed_path(const http::Request& request) {
  const nlohmann::ordered_json body = http::json_or_null(request);
  if (body.is_object() && body.contains("path") && body["path"].is_string()) {
    return body["path"].get<std::string>();
  }
  return {};
}

}  // namespace

http::Response open_data_directory(WebApp& app, const http::Request&) {
  location::DataLocation& location = required_location(app);
  try {
    location.open_in_finder(app.environment().file_browser);
  } catch (const std::exception& failure) {
    // The page says the folder could not be shown; whoever runs Velumo from a terminal learns why.
    std::cerr << "Velumo : dossier non affiché : " << failure.what() << '\n';
    return http::json_response({{"ok", false}, {"error", kOpenFolderFailed}}, 500);
  }
  return http::json_response({{"ok", true}});
}

http::Response change_data_directory(WebApp& app, const http::Request& request) {
  location::DataLocation& location = required_location(app);
  std::optional<std::filesystem::path> chosen;
  try {
    if (app.config().native_app()) {
      chosen = location.choose_and_switch();
    } else if (const std::string path = typed_path(request); !path.empty()) {
      chosen = location.select(path);
    }
  } catch (const std::system_error&) {  // filesystem_error included
    return http::json_response({{"ok", false}, {"error", kFolderNotWritable}}, 400);
  }
  if (!chosen) return http::json_response({{"ok", false}, {"cancelled", true}});
  return http::json_response({{"ok", true}, {"path", chosen->string()}});
}

}  // namespace velumo::web
