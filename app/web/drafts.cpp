#include "app/web/drafts.h"

#include <cstdlib>
#include <system_error>

#include "app/common/errors.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/web/create_app.h"
#include "app/web/history_pages.h"
#include "app/web/store.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/http/json_body.h"
#include "lib/threads/mutex.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kNewLessonFile = "_nouvelle.json";

http::Response failure(std::string_view message, int status = 400) {
  return http::json_response(Json{{"ok", false}, {"error", message}}, status);
}

std::optional<fs::path> absolute_from(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;  // as the XDG rules want
  return path;
}

// `inner` is `outer` or lies below it, once both are resolved as far as they exist.
bool inside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(inner, ec);
  const fs::path b = fs::weakly_canonical(outer, ec);
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// The file of the draft of `slug` ("" for a new lesson); nothing for a slug outside the
// pattern.
std::optional<fs::path> draft_file(const fs::path& folder, std::string_view slug) {
  if (slug.empty()) return folder / kNewLessonFile;
  if (!lessons::is_valid_slug(slug)) return std::nullopt;
  return folder / (std::string(slug) + ".json");
}

// The `slug` member of a body: absent or null is the new-lesson page.
std::optional<std::string> slug_of(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto found = body.find("slug");
  if (found == body.end() || found->is_null()) return std::string();
  if (!found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Held while a draft is compared with its lesson file and written, and while a save looks for
// the draft it made useless: a draft write and a save that run side by side then see each
// other's result, whichever comes first.
threads::Mutex& drafts_mutex() {
  static threads::Mutex mutex;
  return mutex;
}

// `lesson` is exactly what the file of `slug` holds.
bool is_stored(const WebApp& app, std::string_view slug, const Json& lesson) {
  if (slug.empty() || !lessons::is_valid_slug(slug)) return false;
  try {
    const DataFolders folders = app.config().folders();
    return lessons::LessonStore::dump(lesson) ==
           files::read_file(store(app, folders).path_for(std::string(slug)));
  } catch (const std::exception&) {
    return false;  // no file, or a document the writer cannot dump: not the stored one
  }
}

}  // namespace

std::optional<fs::path> drafts_home() {
  if (auto data = absolute_from("XDG_DATA_HOME")) return *data / "velumo" / "brouillons";
  if (auto home = absolute_from("HOME")) {
    return *home / ".local" / "share" / "velumo" / "brouillons";
  }
  return std::nullopt;
}

std::optional<fs::path> draft_folder(const DataFolders& folders) {
  const std::optional<fs::path> home = drafts_home();
  if (!home) return std::nullopt;
  // Drafts inside the data folder would travel with it to other machines.
  if (inside(*home, folders.root)) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::absolute(folders.root, ec), ec);
  if (ec) root = folders.root;
  return *home / crypto::sha256_hex(root.native()).substr(0, 16);
}

std::optional<Json> read_draft(const WebApp& app, std::string_view slug) {
  const std::optional<fs::path> folder = draft_folder(app.config().folders());
  if (!folder) return std::nullopt;
  const std::optional<fs::path> file = draft_file(*folder, slug);
  if (!file) return std::nullopt;
  try {
    Json draft = Json::parse(files::read_file(*file));
    if (!draft.is_object() || !draft.contains("lesson") || !draft["stamp"].is_string() ||
        !draft["revision"].is_string()) {
      return std::nullopt;
    }
    return draft;
  } catch (const std::system_error&) {
    return std::nullopt;  // none, or unreadable: nothing to offer
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

http::Response get_draft(WebApp& app, const http::Request& request) {
  const std::string slug = request.query_value("slug").value_or("");
  if (!slug.empty() && !lessons::is_valid_slug(slug)) return http::standard_reply(404);
  std::optional<Json> draft = read_draft(app, slug);
  if (!draft) return http::json_response(Json{{"ok", true}, {"draft", nullptr}});

  bool changed = false;
  if (!slug.empty()) {
    const DataFolders folders = app.config().folders();
    const lessons::LessonStore lesson_store = store(app, folders);
    std::string current;
    try {
      current = files::read_file(lesson_store.path_for(slug));
    } catch (const std::system_error&) {
      changed = true;  // the lesson is gone: the draft can only come back as a new lesson
    }
    if (!changed) {
      bool same = false;
      try {
        same = lessons::LessonStore::dump((*draft)["lesson"]) == current;
      } catch (const std::exception&) {
        // A document the writer cannot dump is not the stored one.
      }
      if (same) {
        // Saved already; only its removal was lost (the program died right after the save).
        if (const auto folder = draft_folder(folders)) remove_quietly(*draft_file(*folder, slug));
        return http::json_response(Json{{"ok", true}, {"draft", nullptr}});
      }
      changed = crypto::sha256_hex(current) != (*draft)["revision"].get<std::string>();
    }
  }
  const std::string stamp = (*draft)["stamp"];
  Json offered = Json::object();
  offered["slug"] = slug;
  offered["revision"] = (*draft)["revision"];
  offered["stamp"] = stamp;
  offered["date"] = french_date_time(stamp);
  offered["changed"] = changed;
  offered["lesson"] = std::move((*draft)["lesson"]);
  return http::json_response(Json{{"ok", true}, {"draft", std::move(offered)}});
}

http::Response save_draft(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  const std::optional<std::string> slug = slug_of(body);
  if (!slug) return failure("Le champ slug doit être un texte.");
  if (!body.contains("lesson") || !body["lesson"].is_object()) {
    return failure("Champ manquant : lesson");
  }
  std::string revision;
  if (const auto found = body.find("revision"); found != body.end() && found->is_string()) {
    revision = found->get<std::string>();
  }
  const DataFolders folders = app.config().folders();
  const std::optional<fs::path> folder = draft_folder(folders);
  if (!folder) {
    return failure(
        "Les brouillons ne peuvent pas être gardés : le dossier des brouillons manque ou se trouve "
        "dans le dossier de données.",
        409);
  }
  const std::optional<fs::path> file = draft_file(*folder, *slug);
  if (!file) return http::standard_reply(404);

  const threads::MutexLock lock(drafts_mutex());
  if (is_stored(app, *slug, body["lesson"])) {
    remove_quietly(*file);
    return http::json_response(Json{{"ok", true}, {"stamp", nullptr}});
  }
  files::create_folders(*folder);  // durable: a draft must survive a power cut
  const fs::path note = *folder / "dossier.txt";
  std::error_code ec;
  if (!fs::exists(note, ec)) files::atomic_replace(note, folders.root.string() + "\n");
  Json draft = Json::object();
  draft["slug"] = *slug;
  draft["revision"] = revision;
  draft["stamp"] = lessons::stamp();
  draft["lesson"] = body["lesson"];
  files::atomic_replace(*file, draft.dump(2) + "\n");
  return http::json_response(Json{{"ok", true}, {"stamp", draft["stamp"]}});
}

void forget_saved_draft(const WebApp& app, std::string_view saved_from, const Json& lesson) {
  const std::optional<fs::path> folder = draft_folder(app.config().folders());
  if (!folder) return;
  const std::optional<fs::path> file = draft_file(*folder, saved_from);
  if (!file) return;
  const threads::MutexLock lock(drafts_mutex());
  const std::optional<Json> draft = read_draft(app, saved_from);
  if (!draft) return;
  try {
    if (lessons::LessonStore::dump((*draft)["lesson"]) == lessons::LessonStore::dump(lesson)) {
      remove_quietly(*file);
    }
  } catch (const std::exception&) {
    // A draft the writer cannot dump holds something else: it stays.
  }
}

http::Response discard_draft(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  const std::optional<std::string> slug = slug_of(body);
  if (!slug) return failure("Le champ slug doit être un texte.");
  if (const std::optional<fs::path> folder = draft_folder(app.config().folders())) {
    const std::optional<fs::path> file = draft_file(*folder, *slug);
    if (!file) return http::standard_reply(404);
    std::error_code ec;
    fs::remove(*file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw fs::filesystem_error("suppression du brouillon impossible", *file, ec);
    }
  }
  return http::json_response(Json{{"ok", true}});
}

}  // namespace velumo::web
