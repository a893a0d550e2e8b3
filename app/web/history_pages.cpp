/*
 * Serves the archive side of lessons: the archived versions of one lesson, a single archived
 * version, restoring a version over the stored lesson, restoring a deletion, the trash page of
 * deletion acts, and the deleted-lesson count for the home page. Each handler builds a LessonStore
 * from the current data folders and a lessons::History over that store and ROOT's archives folder,
 * then turns its results into JSON or the rendered trash page. Failures answer {"ok": false,
 * "error"}, with status 400 unless a handler gives another.
 */
#include "app/web/history_pages.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/common/data_layout.h"
#include "app/common/errors.h"
#include "app/web/create_app.h"
#include "app/web/store.h"
#include "lib/http/json_body.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr std::string_view kNotALesson =
    "Cette version archivée n’est pas une fiche valide : elle ne peut être ni affichée ni "
    "restaurée. Le fichier reste dans les archives.";

http::Response failure(std::string_view message, int status = 400) {
  return http::json_response(Json{{"ok", false}, {"error", message}}, status);
}

// The text member `name` of a JSON object body; nothing when absent or not text.
std::optional<std::string> text_member(const Json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string kind_label(lessons::ArchiveKind kind) {
  switch (kind) {
    case lessons::ArchiveKind::modification:
      return "avant une modification";
    case lessons::ArchiveKind::deletion:
      return "supprimée";
    case lessons::ArchiveKind::sequence_deletion:
      return "supprimée avec sa séquence";
    case lessons::ArchiveKind::conflict:
      return "Version en conflit";
  }
  // Reached only for a value outside the four enumerators, which gets an empty label.
  return {};
}

// Reads decimal digits without checks; its only caller reads spans that parse_archive_id has
// already accepted. "09" gives 0*10+9 = 9, so leading zeros vanish.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::string french_date_time(std::string_view stamp) {
  static constexpr std::array<std::string_view, 7> kDays = {
      "dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "janvier", "février", "mars",      "avril",   "mai",      "juin",
      "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  // The stamp is validated by prefixing an archive kind and asking parse_archive_id; a refused
  // stamp gives an empty string, and the fixed offsets below are read only after that check.
  if (!lessons::parse_archive_id(std::string("modification-") + std::string(stamp))) return {};
  // Year at offset 0 (four digits), month at 4, day at 6, hour at 9 and minutes at 11 (two digits
  // each); the character at offset 8 is skipped.
  const int year = number(stamp.substr(0, 4));
  const int month = number(stamp.substr(4, 2));
  const int day = number(stamp.substr(6, 2));
  // c_encoding numbers Sunday as 0, matching kDays, which starts at dimanche.
  const std::chrono::weekday weekday{std::chrono::sys_days{
      std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
      std::chrono::day(static_cast<unsigned>(day))}};
  // The first of the month is written "1er"; the hour loses its leading zero through number, while
  // the minutes are copied as two digits, so 09 and 05 read "9 h 05".
  return std::string(kDays[weekday.c_encoding()]) + " " +
         (day == 1 ? std::string("1er") : std::to_string(day)) + " " +
         std::string(kMonths[static_cast<std::size_t>(month - 1)]) + " " + std::to_string(year) +
         " à " + std::to_string(number(stamp.substr(9, 2))) + " h " +
         std::string(stamp.substr(11, 2));
}

std::size_t deleted_lesson_count(const WebApp& app) {
  const DataFolders folders = app.config().folders();
  // Any std::exception from the store or the archives is logged and counted as zero deleted
  // lessons.
  try {
    const lessons::LessonStore lesson_store = store(app, folders);
    return lessons::History(lesson_store, layout::archives_dir(folders.root)).deleted_count();
  } catch (const std::exception& error) {
    // The home page stays usable; whoever runs Velumo from a terminal learns why.
    std::cerr << "Velumo : archives illisibles : " << error.what() << '\n';
    return 0;
  }
}

http::Response lesson_versions(WebApp& app, const http::Request& request) {
  const std::string slug = request.param("slug");
  if (!lessons::is_valid_slug(slug)) return http::standard_reply(404);
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  const std::vector<lessons::ArchivedVersion> versions =
      lessons::History(lesson_store, layout::archives_dir(folders.root)).versions(slug);
  // With no archived versions, a slug without a file is a 404; symlink_status does not follow
  // links, so a dangling link still counts as present. A lesson on disk without archives gets an
  // empty list.
  if (versions.empty()) {
    std::error_code ec;
    if (fs::symlink_status(lesson_store.path_for(slug), ec).type() == fs::file_type::not_found) {
      return http::standard_reply(404);
    }
  }
  Json list = Json::array();
  for (const lessons::ArchivedVersion& version : versions) {
    list.push_back({{"id", version.folder.id},
                    {"kind", lessons::kind_name(version.folder.kind)},
                    {"stamp", version.folder.local_time},
                    {"title", version.title},
                    {"valid", version.valid},
                    {"date", french_date_time(version.folder.stamp)},
                    {"kind_label", kind_label(version.folder.kind)},
                    {"earlier_lesson", version.earlier_lesson}});
  }
  return http::json_response(Json{{"ok", true}, {"versions", std::move(list)}});
}

http::Response lesson_version(WebApp& app, const http::Request& request) {
  const std::string slug = request.param("slug");
  if (!lessons::is_valid_slug(slug)) return http::standard_reply(404);
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  try {
    Json lesson = lessons::History(lesson_store, layout::archives_dir(folders.root))
                      .read_version(slug, request.param("id"));
    return http::json_response(Json{{"ok", true}, {"lesson", std::move(lesson)}});
  } catch (const InvalidInput&) {  // not YAML, or not a lesson
    return failure(kNotALesson);
  }
}

http::Response restore_lesson_version(WebApp& app, const http::Request& request) {
  const std::string slug = request.param("slug");
  if (!lessons::is_valid_slug(slug)) return http::standard_reply(404);
  const Json body = http::require_json(request);
  if (!body.is_object()) return failure("Le contenu envoyé doit être un objet JSON.");
  const std::optional<std::string> version = text_member(body, "version");
  if (!version) return failure("Champ manquant : version");
  // As for a save: a revision that is not text names no file's bytes and never matches.
  std::optional<std::string> revision;
  // An absent or null revision passes no revision to save; text is passed as it is.
  if (const auto found = body.find("revision"); found != body.end() && !found->is_null()) {
    revision = found->is_string() ? found->get<std::string>() : std::string();
  }

  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  const lessons::History history(lesson_store, layout::archives_dir(folders.root));
  lessons::Lesson lesson;
  try {
    // The archived version is read in full before save is called, so an unreadable archive leaves
    // the stored lesson untouched.
    lesson = history.read_version(slug, *version);
  } catch (const InvalidInput&) {  // not YAML, or not a lesson
    return failure(kNotALesson);
  }
  // save receives the route's slug, and the slug and revision it reports are what the reply
  // carries.
  const auto [saved_slug, saved_revision] =
      lesson_store.save(lesson, slug, revision, layout::archives_dir(folders.root));
  return http::json_response(
      Json{{"ok", true}, {"slug", saved_slug}, {"revision", saved_revision}});
}

http::Response restore_deleted(WebApp& app, const http::Request& request) {
  const Json body = http::require_json(request);
  // text_member yields nothing for a body that is not an object, so such a body gets the
  // missing-field reply.
  const std::optional<std::string> version = text_member(body, "version");
  if (!version) return failure("Champ manquant : version");
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  try {
    Json slugs = Json::array();
    Json renamed = Json::array();
    // Each restored lesson gives its archived slug and the slug it was created under; every
    // created slug is listed, and a pair goes into renamed only when the two differ.
    for (const auto& [archived, created] :
         lessons::History(lesson_store, layout::archives_dir(folders.root))
             .restore_deleted(*version)) {
      slugs.push_back(created);
      if (created != archived) renamed.push_back({{"from", archived}, {"to", created}});
    }
    return http::json_response(
        Json{{"ok", true}, {"slugs", std::move(slugs)}, {"renamed", std::move(renamed)}});
  } catch (const InvalidInput& nothing) {
    return failure(nothing.what(), 409);
  }
}

http::Response trash(WebApp& app, const http::Request&) {
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  Json acts = Json::array();
  std::size_t count = 0;
  for (const lessons::DeletionAct& act :
       lessons::History(lesson_store, layout::archives_dir(folders.root)).deleted()) {
    // A sequence deletion is named after the sequence, any other act after the title of its first
    // lesson.
    const bool sequence = act.folder.kind == lessons::ArchiveKind::sequence_deletion;
    Json rows = Json::array();
    for (const lessons::DeletedLesson& lesson : act.lessons) {
      // An empty subject shows as the default subject, and an invalid lesson's domain is looked up
      // from empty text rather than from its subject.
      const std::string subject =
          lesson.subject.empty() ? std::string(lessons::DEFAULT_SUBJECT) : lesson.subject;
      rows.push_back({{"slug", lesson.slug},
                      {"title", lesson.title},
                      {"subject", subject},
                      {"domain", lessons::domain_for(lesson.valid ? subject : "")},
                      {"valid", lesson.valid}});
    }
    count += act.lessons.size();
    const lessons::DeletedLesson& first = act.lessons.front();
    Json item = Json::object();
    item["id"] = act.folder.id;
    item["date"] = french_date_time(act.folder.stamp);
    item["sequence"] = sequence;
    item["name"] = sequence ? first.sequence : first.title;
    item["domain"] = rows.front()["domain"];
    item["subject"] = rows.front()["subject"];
    // A display text with the French plural, next to the numeric lesson_count of the whole page.
    item["lesson_count"] =
        std::to_string(act.lessons.size()) + (act.lessons.size() == 1 ? " leçon" : " leçons");
    item["lessons"] = std::move(rows);
    acts.push_back(std::move(item));
  }
  const bool has_acts = !acts.empty();
  return app.render(
      "trash.html",
      Json{{"has_acts", has_acts}, {"acts", std::move(acts)}, {"lesson_count", count}});
}

}  // namespace velumo::web
