#include "app/web/lessons_api.h"

#include <filesystem>
#include <optional>
#include <string>

#include "app/common/errors.h"
#include "app/web/create_app.h"
#include "app/web/home.h"
#include "lib/http/json_body.h"
#include "lib/text/text.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;

std::filesystem::path archives_of(const DataFolders& folders) { return folders.root / "archives"; }

http::Response failure(std::string_view message, int status = 400) {
  return http::json_response(Json{{"ok", false}, {"error", message}}, status);
}

http::Response saved(const std::pair<std::string, std::string>& result) {
  return http::json_response(
      Json{{"ok", true}, {"slug", result.first}, {"revision", result.second}});
}

// The body of a save or a duplication: a JSON object (the HTTP layer has already refused a
// body that is not JSON at all).
std::optional<http::Response> malformed_body(const Json& body) {
  if (!body.is_object()) return failure("Le contenu envoyé doit être un objet JSON.");
  if (!body.contains("lesson")) return failure("Champ manquant : lesson");
  return std::nullopt;
}

// An optional text member: absent and null give nothing; anything but text is refused.
std::optional<http::Response> optional_text(const Json& body, const char* name,
                                            std::optional<std::string>& out) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    return failure(std::string("Le champ ") + name + " doit être un texte.");
  }
  out = found->get<std::string>();
  return std::nullopt;
}

// The `sequence` member as the deletion reads it: text as it is, a number as its decimal
// text; anything else (and no body, or a body that is not an object) counts as missing.
std::string sequence_name(const Json& body) {
  if (!body.is_object()) return {};
  const auto found = body.find("sequence");
  if (found == body.end()) return {};
  std::string name;
  if (found->is_string()) {
    name = found->get<std::string>();
  } else if (found->is_number()) {
    name = found->dump();
  }
  return text::trim(name);
}

}  // namespace

http::Response save_lesson(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  if (auto refused = malformed_body(body)) return *refused;
  std::optional<std::string> slug;
  std::optional<std::string> revision;
  if (auto refused = optional_text(body, "slug", slug)) return *refused;
  if (slug && slug->empty()) slug.reset();  // a lesson never saved
  // A revision that is not text names no file's bytes: it matters only when a lesson is
  // replaced, and then it never matches.
  if (const auto found = body.find("revision"); found != body.end() && !found->is_null()) {
    revision = found->is_string() ? found->get<std::string>() : std::string();
  }

  const DataFolders folders = app.config().folders();
  try {
    return saved(store(app, folders).save(body.at("lesson"), slug, revision, archives_of(folders)));
  } catch (const RevisionConflict& conflict) {
    // A kind of invalid input, but the page must learn that its copy is stale.
    return http::json_response(Json{{"ok", false}, {"conflict", true}, {"error", conflict.what()}},
                               409);
  } catch (const InvalidInput& invalid) {
    return failure(invalid.what());
  }
}

http::Response duplicate_lesson(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  if (auto refused = malformed_body(body)) return *refused;
  Json lesson = body.at("lesson");

  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  try {
    const bool has_title = lesson.is_object() && lesson.contains("general") &&
                           lesson["general"].is_object() && lesson["general"].contains("title") &&
                           lesson["general"]["title"].is_string();
    if (!has_title) {
      // The schema's own message names the fields; the short text is for a schema that would
      // let such a lesson through.
      lesson_store.validate(lesson);
      return failure("Le titre de la leçon (general.title) manque ou n’est pas un texte.");
    }
    Json& title = lesson["general"]["title"];
    title = title.get<std::string>() + std::string(COPY_SUFFIX);
    return saved(lesson_store.save(lesson, std::nullopt, std::nullopt, std::nullopt));
  } catch (const InvalidInput& invalid) {
    return failure(invalid.what());
  }
}

http::Response delete_lesson(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  try {
    const std::filesystem::path archived =
        store(app, folders).archive_lesson(request.param("slug"), archives_of(folders));
    return http::json_response(Json{{"ok", true}, {"archived", archived.string()}});
  } catch (const InvalidInput&) {
    return http::standard_reply(404);  // a name that no lesson file can have
  } catch (const NotFound&) {
    return http::standard_reply(404);
  }
}

http::Response delete_sequence(WebApp& app, const http::Request& request) {
  const std::string name = sequence_name(http::json_or_null(request));
  if (name.empty()) return failure(MISSING_SEQUENCE_MESSAGE);

  const DataFolders folders = app.config().folders();
  try {
    const auto [folder, count] = store(app, folders).archive_sequence(name, archives_of(folders));
    return http::json_response(Json{{"ok", true}, {"count", count}, {"archived", folder.string()}});
  } catch (const NotFound&) {
    return http::standard_reply(404);
  }
}

}  // namespace velumo::web
