/*
 * Builds the web application and maps the error kinds thrown by handlers onto HTTP replies.
 * error_reply is where NotFound, RevisionConflict and InvalidInput become replies. The constructor
 * installs it, with page replies, as the exception translator. create_app then prepares the data
 * folders and registers the routes.
 */
#include "app/web/create_app.h"

#include <iostream>

#include "app/common/errors.h"
#include "app/lessons/history.h"
#include "app/web/render.h"
#include "app/web/resources.h"
#include "app/web/routes.h"
#include "lib/files/files.h"

namespace velumo::web {

// Rethrows to dispatch on type. NotFound is 404 for every kind of replies; RevisionConflict and
// InvalidInput under kPage, and any other exception, fall through to nullopt.
std::optional<http::Response> error_reply(std::exception_ptr error, ErrorReplies replies) {
  try {
    std::rethrow_exception(error);
  } catch (const NotFound&) {
    return http::standard_reply(404);
  } catch (const RevisionConflict& conflict) {
    if (replies == ErrorReplies::kOkFalse) {
      return http::json_response(
          nlohmann::ordered_json{{"ok", false}, {"conflict", true}, {"error", conflict.what()}},
          409);
    }
    if (replies == ErrorReplies::kError) {
      // Without an ok member the conflict reads like any invalid input, as a 400 with its message.
      return http::json_response(nlohmann::ordered_json{{"error", conflict.what()}}, 400);
    }
  } catch (const InvalidInput& invalid) {
    if (replies == ErrorReplies::kOkFalse) {
      return http::json_response(nlohmann::ordered_json{{"ok", false}, {"error", invalid.what()}},
                                 400);
    }
    if (replies == ErrorReplies::kError) {
      return http::json_response(nlohmann::ordered_json{{"error", invalid.what()}}, 400);
    }
  } catch (...) {
  }
  return std::nullopt;
}

WebApp::WebApp(std::filesystem::path resource_dir, const std::filesystem::path& root,
               Environment environment)
    : resource_dir_(std::move(resource_dir)),
      environment_(std::move(environment)),
      config_(root, resource_dir_ / "schema" / "lesson.schema.json") {
  http_.set_exception_translator([](std::exception_ptr error) -> std::optional<http::Response> {
    // Uncaught errors are read with page replies, so only NotFound becomes a reply here. Anything
    // else is logged when it is a std::exception and left to the application's default by
    // returning nullopt.
    if (auto reply = error_reply(error, ErrorReplies::kPage)) return reply;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& unexpected) {
      // The page only says that something went wrong; whoever runs the program from a
      // terminal learns what.
      std::cerr << "Velumo : erreur inattendue : " << unexpected.what() << '\n';
      return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
  });
}

http::Response WebApp::render(std::string_view name, const nlohmann::ordered_json& values,
                              int status) const {
  return http::html_response(render_template(resource_dir_ / "templates", name, values), status);
}

std::unique_ptr<WebApp> create_app(std::optional<std::filesystem::path> data_root,
                                   std::optional<std::filesystem::path> resource_dir,
                                   Environment environment) {
  std::filesystem::path resources = resource_dir ? *resource_dir : find_resource_dir();
  // An empty path counts as none: create_app("") keeps the data in the resource folder.
  const std::filesystem::path root = data_root && !data_root->empty() ? *data_root : resources;
  auto app = std::make_unique<WebApp>(std::move(resources), root, std::move(environment));
  const DataFolders folders = app->config().folders();
  // The folders come from the snapshot just taken, and lessons must exist before its stale
  // temporary files are looked for.
  files::create_folders(folders.lessons_dir);
  files::create_folders(folders.exports_dir);
  // A writer killed halfway leaves its hidden temporary file behind. No save takes a day, so
  // one that old belongs to no write in progress, on this machine or another.
  lessons::remove_stale_temporary_files(folders.lessons_dir);
  // Routes are registered only once the folders exist.
  register_routes(*app);
  return app;
}

}  // namespace velumo::web
