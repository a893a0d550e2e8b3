#include "app/web/lessons_api.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/common/data_layout.h"
#include "app/common/errors.h"
#include "app/conflicts/merge.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/web/create_app.h"
#include "app/web/drafts.h"
#include "app/web/store.h"
#include "lib/http/json_body.h"
#include "lib/text/text.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;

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

bool holds_float(const Json& value) {
  if (value.is_number_float()) return true;
  if (value.is_structured()) {
    for (const Json& member : value) {
      if (holds_float(member)) return true;
    }
  }
  return false;
}

// Finds, in a body's text, the first whole number of its "lesson" member written with more
// digits than the JSON value keeps (beyond 64 bits), which the parse has rounded into a float.
class RoundedInteger : public nlohmann::json_sax<Json> {
 public:
  // "field: reason", the field named as the validation does; empty when there is none.
  std::string found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool number_float(number_float_t, const string_t& text) override {
    const bool whole = text.find_first_of(".eE") == string_t::npos;
    if (whole && frames_.size() > 1 && frames_.front().key == "lesson") {
      found = field() + ": " + lessons::too_large_integer_reason(text);
      return false;
    }
    return value();
  }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    frames_.back().key = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool object;
    std::string key;
    std::size_t index = 0;
  };

  bool value() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
  bool open(bool object) {
    frames_.push_back({object, {}, 0});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return value();
  }
  // The path below the body's "lesson" member, joined by ".", or "document".
  std::string field() const {
    std::string name;
    for (std::size_t i = 1; i < frames_.size(); ++i) {
      if (!name.empty()) name += '.';
      name += frames_[i].object ? frames_[i].key : std::to_string(frames_[i].index);
    }
    return name.empty() ? "document" : name;
  }

  std::vector<Frame> frames_;
};

// The refusal of a lesson in which the parse has rounded a whole number, which saving would
// write as a float of another value.
std::optional<http::Response> rounded_integer(const http::Request& request, const Json& body) {
  // Lessons seldom hold a float at all; only then is the text read again.
  if (!holds_float(body.at("lesson"))) return std::nullopt;
  RoundedInteger finder;
  Json::sax_parse(request.body, &finder);
  if (finder.found.empty()) return std::nullopt;
  return failure(finder.found);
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
  if (auto refused = rounded_integer(request, body)) return *refused;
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
  const auto result =
      store(app, folders)
          .save(body.at("lesson"), slug, revision, layout::archives_dir(folders.root));
  forget_saved_draft(app, slug.value_or(""), body.at("lesson"));
  return saved(result);
}

http::Response lesson_revision(WebApp& app, const http::Request& request) {
  const std::string slug = request.param("slug");
  if (!lessons::is_valid_slug(slug)) return http::standard_reply(404);
  const std::optional<std::string> revision = store(app, app.config().folders()).revision(slug);
  return http::json_response(
      Json{{"ok", true}, {"revision", revision ? Json(*revision) : Json(nullptr)}});
}

http::Response merge_lesson(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  if (auto refused = malformed_body(body)) return *refused;
  if (auto refused = rounded_integer(request, body)) return *refused;
  std::optional<std::string> slug;
  if (auto refused = optional_text(body, "slug", slug)) return *refused;
  if (!slug || !lessons::is_valid_slug(*slug)) return failure(lessons::INVALID_SLUG_MESSAGE);
  const auto base_member = body.find("base");
  if (base_member == body.end()) return failure("Champ manquant : base");

  const lessons::LessonStore lesson_store = store(app, app.config().folders());
  const Json& ours = body.at("lesson");
  lesson_store.validate(ours);
  const bool has_base = !base_member->is_null();
  if (has_base) lesson_store.validate(*base_member);
  std::pair<lessons::Lesson, std::string> theirs;
  try {
    theirs = lesson_store.read(*slug);
  } catch (const NotFound&) {
    throw RevisionConflict(std::string(lessons::GONE_MESSAGE));
  } catch (const RevisionConflict&) {
    throw;
  } catch (const InvalidInput& invalid) {
    // A file that no longer reads as a lesson has no fields to merge with; saving over it
    // would hide what made it unreadable.
    throw RevisionConflict(
        "La version modifiée ailleurs n’est pas une fiche lisible, elle ne peut pas être "
        "fusionnée. Dupliquez votre version pour la conserver.\n" +
        std::string(invalid.what()));
  }

  std::map<std::string, std::string> choices;
  if (const auto found = body.find("choices"); found != body.end() && !found->is_null()) {
    if (!found->is_object()) return failure("Le champ choices doit être un objet.");
    for (const auto& [path, side] : found->items()) {
      if (!side.is_string()) return failure("Le choix du champ " + path + " doit être un texte.");
      choices[path] = side.get<std::string>();
    }
  }

  const conflicts::LessonMerge merge =
      conflicts::merge_lessons(has_base ? &*base_member : nullptr, ours, theirs.first);
  // The choices are made on the page, field by field; applying them here, on the merge of the
  // file as it is now, keeps the rules of the merge in one place.
  Json merged = choices.empty() ? merge.merged : conflicts::apply_choices(merge, choices);
  lesson_store.validate(merged);
  Json conflicting = Json::array();
  for (const conflicts::FieldChange& field : merge.fields) {
    if (field.automatic) continue;
    Json entry = conflicts::field_json(field);
    entry.erase("auto");
    conflicting.push_back(std::move(entry));
  }
  return http::json_response(Json{{"ok", true},
                                  {"merged", std::move(merged)},
                                  {"revision", theirs.second},
                                  {"conflicts", std::move(conflicting)},
                                  {"fields", conflicts::fields_json(merge.fields)}});
}

http::Response duplicate_lesson(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  if (auto refused = malformed_body(body)) return *refused;
  if (auto refused = rounded_integer(request, body)) return *refused;
  Json lesson = body.at("lesson");

  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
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
}

http::Response delete_lesson(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  try {
    const std::filesystem::path archived =
        store(app, folders)
            .archive_lesson(request.param("slug"), layout::archives_dir(folders.root));
    return http::json_response(Json{{"ok", true}, {"archived", archived.string()}});
  } catch (const InvalidInput&) {
    return http::standard_reply(404);  // a name that no lesson file can have
  }
}

http::Response delete_sequence(WebApp& app, const http::Request& request) {
  const std::string name = sequence_name(http::json_or_null(request));
  if (name.empty()) return failure(MISSING_SEQUENCE_MESSAGE);

  const DataFolders folders = app.config().folders();
  const auto [folder, count] =
      store(app, folders).archive_sequence(name, layout::archives_dir(folders.root));
  return http::json_response(Json{{"ok", true}, {"count", count}, {"archived", folder.string()}});
}

}  // namespace velumo::web
