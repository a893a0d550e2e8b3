/*
 * Serves the conflict pages and their JSON API from the current data folders. Each handler takes
 * one folders() snapshot and builds a lesson store from it. Over the store and the archives folder
 * it builds a Conflicts object, which then lists, compares, resolves or keeps both. The pages
 * extend the shared conflict_json shape with titles, French dates and links. Missing fields in
 * resolve and keep-both are answered here with 400; faults thrown by Conflicts propagate to the
 * application's error replies.
 */
#include "app/web/conflicts_pages.h"

#include <optional>
#include <string>

#include "app/common/data_layout.h"
#include "app/common/errors.h"
#include "app/conflicts/conflicts.h"
#include "app/web/create_app.h"
#include "app/web/history_pages.h"
#include "app/web/store.h"
#include "lib/http/json_body.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;

// The {ok: false, error} reply for the faults these handlers answer themselves; status 400 unless
// given.
http::Response failure(std::string_view message, int status = 400) {
  return http::json_response(Json{{"ok", false}, {"error", message}}, status);
}

// "jeudi 17 décembre 2026 à 10 h 15" for "2026-12-17T10:15:00"; empty when unknown.
std::string french_modified(const std::string& iso) {
  // Only the exact 19-character form is converted; anything else, such as a stamp with fractional
  // seconds or a time zone, gives the empty text. The digits are regrouped into the stamp form
  // french_date_time takes: "2026-12-17T10:15:00" becomes "20261217-101500-000000".
  if (iso.size() != 19) return {};
  const std::string stamp = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "-" +
                            iso.substr(11, 2) + iso.substr(14, 2) + iso.substr(17, 2) + "-000000";
  return french_date_time(stamp);
}

// The fields shared by the API list, the comparison and the pages; client goes through
// sync_client_name.
Json conflict_json(const conflicts::Conflict& conflict) {
  return {{"file", conflict.file},
          {"slug", conflict.slug},
          {"client", lessons::sync_client_name(conflict.client)},
          {"title", conflict.title},
          {"modified", conflict.modified}};
}

// The lesson title shown for a conflict: the lesson's own when it is listed, else the copy's.
std::string lesson_title(const lessons::Listing& listing, const conflicts::Conflict& conflict) {
  // A row with the same slug that is not valid is passed over, so the copy's title is shown
  // instead.
  for (const auto& row : listing.rows) {
    if (row.slug == conflict.slug && row.valid) return row.title;
  }
  return conflict.title;
}

// A non-object body, a missing member and a member that is not a string all give nullopt, so
// callers answer them with the same missing-field message.
std::optional<std::string> text_member(const Json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

// For example, 0 gives the empty text, 1 the singular phrase, and 3 gives "3 conflits de
// synchronisation à résoudre".
std::string conflict_count_label(std::size_t count) {
  if (count == 0) return {};
  if (count == 1) return "1 conflit de synchronisation à résoudre";
  return std::to_string(count) + " conflits de synchronisation à résoudre";
}

http::Response list_conflicts(WebApp& app, const http::Request&) {
  // One snapshot, so the store and the archives folder come from the same root even if the folder
  // is switched meanwhile.
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  Json list = Json::array();
  for (const auto& conflict :
       conflicts::Conflicts(lesson_store, layout::archives_dir(folders.root)).list()) {
    list.push_back(conflict_json(conflict));
  }
  return http::json_response(Json{{"conflicts", std::move(list)}});
}

http::Response conflict_comparison(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  const conflicts::Comparison comparison =
      conflicts::Conflicts(lesson_store, layout::archives_dir(folders.root))
          .compare(request.param("file"));
  Json reply = Json::object();
  reply["slug"] = comparison.conflict.slug;
  // null when the comparison carries no revision; base is handled the same way below.
  reply["revision"] = comparison.revision ? Json(*comparison.revision) : Json();
  reply["lesson"] = comparison.lesson;
  reply["copy"] = comparison.copy;
  reply["base"] = comparison.base ? *comparison.base : Json();
  reply["merged"] = comparison.merge.merged;
  reply["fields"] = conflicts::fields_json(comparison.merge.fields);
  const Json described = conflict_json(comparison.conflict);
  // The described fields are added only where the reply lacks them, so slug keeps the value set
  // above, while file, client, title and modified are added.
  for (const auto& [key, value] : described.items()) {
    if (!reply.contains(key)) reply[key] = value;
  }
  reply["modified_label"] = french_modified(comparison.conflict.modified);
  return http::json_response(reply);
}

http::Response resolve_conflict(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  if (!body.is_object()) return failure("Le contenu envoyé doit être un objet JSON.");
  const std::optional<std::string> file = text_member(body, "file");
  if (!file) return failure("Champ manquant : file");
  const auto lesson = body.find("lesson");
  if (lesson == body.end() || !lesson->is_object()) return failure("Champ manquant : lesson");
  // As for a save: a revision that is not text names no file's bytes and never matches.
  std::optional<std::string> revision;
  // An absent or null revision stays nullopt; a number or an object becomes the empty string.
  if (const auto found = body.find("revision"); found != body.end() && !found->is_null()) {
    revision = found->is_string() ? found->get<std::string>() : std::string();
  }
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  const auto [slug, saved_revision] =
      conflicts::Conflicts(lesson_store, layout::archives_dir(folders.root))
          .resolve(*file, revision, *lesson);
  return http::json_response(Json{{"ok", true}, {"slug", slug}, {"revision", saved_revision}});
}

http::Response keep_both_versions(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  // No object check is needed here: text_member turns a non-object body into the missing-file
  // reply.
  const std::optional<std::string> file = text_member(body, "file");
  if (!file) return failure("Champ manquant : file");
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  const std::string slug =
      conflicts::Conflicts(lesson_store, layout::archives_dir(folders.root)).keep_both(*file);
  return http::json_response(Json{{"ok", true}, {"slug", slug}});
}

http::Response conflicts_page(WebApp& app, const http::Request&) {
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  const lessons::Listing listing = lesson_store.listing();
  Json rows = Json::array();
  for (const auto& conflict :
       conflicts::Conflicts(lesson_store, layout::archives_dir(folders.root)).list(listing)) {
    Json row = conflict_json(conflict);
    row["lesson_title"] = lesson_title(listing, conflict);
    row["date"] = french_modified(conflict.modified);
    // Percent-encoding keeps the file name one path segment in the link.
    row["href"] = "/conflits/" + http::percent_encode(conflict.file);
    row["lesson_gone"] = !conflict.lesson_exists;
    rows.push_back(std::move(row));
  }
  const std::size_t count = rows.size();
  return app.render("conflicts.html", Json{{"has_conflicts", count > 0},
                                           {"conflicts", std::move(rows)},
                                           {"count_label", conflict_count_label(count)}});
}

http::Response conflict_page(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  const lessons::Listing listing = lesson_store.listing();
  const std::string file = request.param("file");
  // A linear search of the listed copies; a name that matches none falls through to the standard
  // 404.
  for (const auto& conflict :
       conflicts::Conflicts(lesson_store, layout::archives_dir(folders.root)).list(listing)) {
    if (conflict.file != file) continue;
    return app.render("conflict.html",
                      Json{{"file", conflict.file},
                           {"api", "/api/conflicts/" + http::percent_encode(conflict.file)},
                           {"title", lesson_title(listing, conflict)},
                           {"client", lessons::sync_client_name(conflict.client)},
                           {"date", french_modified(conflict.modified)},
                           {"lesson_gone", !conflict.lesson_exists},
                           {"lesson_href", "/lesson/" + http::percent_encode(conflict.slug)}});
  }
  return http::standard_reply(404);
}

}  // namespace velumo::web
