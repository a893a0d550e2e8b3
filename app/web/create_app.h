#pragma once
// The Velumo web application: the HTTP application with every route, the configuration keys
// and page rendering, built on one data root. The desktop launcher serves it over the
// loopback server; the self-test and the tests drive it through http::Client.
//
// Thread-safety: after create_app returns (and the launcher has set DATA_LOCATION, NATIVE_APP
// and the before-hook), requests may be handled from any number of threads.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "app/web/config.h"
#include "app/web/environment.h"
#include "lib/http/app.h"

namespace velumo::web {

// How the failures of a route read. The kinds of app/common/errors.h become replies here and
// nowhere else: NotFound is the standard 404 page on every route; on a JSON route
// InvalidInput is 400 and RevisionConflict 409 (with "conflict": true where the replies say
// "ok"). Handlers catch only what they answer differently.
enum class ErrorReplies {
  kPage,     // only NotFound is translated
  kOkFalse,  // {"ok": false, "error": MESSAGE}
  kError,    // {"error": MESSAGE}
};

// The reply to `error` on a route whose failures read as `replies`; nullopt when `error` is
// not one of those kinds (the application then answers 500 and says why on stderr).
std::optional<http::Response> error_reply(std::exception_ptr error, ErrorReplies replies);

class WebApp {
 public:
  // Records the configuration keys for `root`, the resource folder and the environment, and
  // turns the errors that handlers leave uncaught into replies (NotFound → the standard 404).
  // Registers no route and creates no folder: create_app does both.
  WebApp(std::filesystem::path resource_dir, const std::filesystem::path& root,
         Environment environment);

  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  http::App& http() { return http_; }
  const http::App& http() const { return http_; }

  Config& config() { return config_; }
  const Config& config() const { return config_; }

  // The clock and the commands, as create_app received them.
  const Environment& environment() const { return environment_; }

  // The read-only folder with "templates", "static" and "schema".
  const std::filesystem::path& resource_dir() const { return resource_dir_; }

  // The page rendered from "templates/{name}" with `values` (see render.h), as an HTML reply.
  http::Response render(std::string_view name, const nlohmann::ordered_json& values,
                        int status = 200) const;

 private:
  const std::filesystem::path resource_dir_;
  const Environment environment_;
  Config config_;
  http::App http_;
};

// Builds the application:
//   1. the resource folder: `resource_dir` when given, else find_resource_dir();
//   2. the data root: `data_root` when given and not empty (used as given, not made
//      absolute), else the resource folder itself;
//   3. the configuration keys ROOT, LESSONS_DIR, EXPORTS_DIR, SCHEMA_PATH;
//   4. "lessons", then "exports" in the data root, with missing parents (existing folders are
//      left as they are; neither "archives" nor "semainier.json" is created), and the hidden
//      ".tmp" files older than a day that killed writers left in "lessons" removed;
//   5. every route, static files last.
// The pages take today's date and the PDF viewer and file browser from `environment`.
// Reads no file. Throws std::filesystem::filesystem_error when a folder cannot be created
// (no permission, read-only volume, a file in its place); no application is returned then.
std::unique_ptr<WebApp> create_app(std::optional<std::filesystem::path> data_root = std::nullopt,
                                   std::optional<std::filesystem::path> resource_dir = std::nullopt,
                                   Environment environment = {});

}  // namespace velumo::web
