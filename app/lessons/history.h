#pragma once
// What the archives hold, seen from the pages: the archived versions of one lesson, the lessons
// whose file is gone and whose latest archive is a deletion, and bringing either back.
//
// Nothing here changes the archives. A version comes back through the ordinary save (so the
// current version is archived first and a stale revision is a conflict); a deleted lesson
// comes back by exclusive creation under its own slug, or "{slug}-2"… when that is taken, so
// nothing is ever overwritten.
//
// Every archive id and slug that comes from a request is checked before it touches a path: an
// id is the name of a folder directly in the archives with one of the four prefixes and a
// valid stamp; the folder and the file are opened without following links.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"

namespace velumo::lessons {

// A conflict act keeps the conflict copy of a sync client once it is merged or kept apart.
enum class ArchiveKind { modification, deletion, sequence_deletion, conflict };

// "modification", "suppression", "suppression-sequence", "conflit".
std::string_view kind_name(ArchiveKind kind);

// An archive folder's name, taken apart.
struct ArchiveId {
  std::string id;  // the folder's name, e.g. "modification-20261215-143207-118223"
  ArchiveKind kind;
  std::string stamp;       // "20261215-143207-118223": sorts like the time it stands for
  std::string local_time;  // "2026-12-15T14:32:07.118223"
};

// The parts of `name` when it is "{prefix}{stamp}" with one of the four prefixes and a stamp
// that names a real date and time; nothing otherwise (no path can pass).
std::optional<ArchiveId> parse_archive_id(std::string_view name);

// Whether archive `a` is newer than `b`: by stamp, then by name.
bool is_newer(const ArchiveId& a, const ArchiveId& b);

// Whether an act of this kind took lessons away, rather than keeping a replaced version.
bool is_deletion(ArchiveKind kind);

// One archived version of a lesson file.
struct ArchivedVersion {
  ArchiveId folder;
  std::string title;     // the title it had; empty when the file does not read
  std::string revision;  // the SHA-256 hex of its bytes, as a lesson file's revision
  bool valid = false;
  // Older than the latest deletion of the slug: it belonged to an earlier lesson of that name.
  bool earlier_lesson = false;
};

// One lesson of a deletion act that is still gone.
struct DeletedLesson {
  std::string slug;
  std::string title;  // "{slug} (fichier invalide)" for a file that does not read
  std::string subject;
  std::string sequence;
  bool valid = false;
};

// One deletion act with its lessons that are still gone, in file-name order.
struct DeletionAct {
  ArchiveId folder;
  std::vector<DeletedLesson> lessons;  // never empty
};

class History {
 public:
  History(const LessonStore& store, std::filesystem::path archives_dir);

  // The archived versions of `slug`, newest first. Throws InvalidInput for a slug outside the
  // pattern; an empty list when nothing is archived.
  std::vector<ArchivedVersion> versions(std::string_view slug) const;

  // The archived version `id` of `slug`, parsed and validated. Throws NotFound (bad id, no such
  // folder, no such file, a link), InvalidInput (UnreadableLesson for bytes that are not YAML)
  // for a file that is not a valid lesson, or a file-system error.
  Lesson read_version(std::string_view slug, std::string_view id) const;

  // Saves version `id` over the lesson `slug` at `expected_revision`: the ordinary save, so
  // the same conflicts. Returns the slug and the new revision.
  std::pair<std::string, std::string> restore_version(
      std::string_view slug, std::string_view id,
      const std::optional<std::string>& expected_revision) const;

  // The deletion acts that hold a lesson still gone (no file under its slug, and no archive of
  // that slug newer than the act), newest first.
  std::vector<DeletionAct> deleted() const;

  // How many lessons deleted() would list (files that still hold a regular file in the act),
  // without parsing them.
  std::size_t deleted_count() const;

  // Creates again every lesson of the deletion act `id` whose latest archive is this act and
  // that is not already back byte for byte, each by exclusive unique creation from the
  // archived bytes. Returns, in file-name order, each archived slug with the slug created for
  // it (another one when its own was taken). Throws NotFound for an id
  // that is no deletion act, InvalidInput when none of its lessons can come back (the message
  // says why), or a file-system error.
  std::vector<std::pair<std::string, std::string>> restore_deleted(std::string_view id) const;

 private:
  const LessonStore& store_;
  std::filesystem::path archives_dir_;
};

// The message when a deletion act holds nothing left to restore.
inline constexpr std::string_view NOTHING_TO_RESTORE_MESSAGE =
    "Rien à restaurer : ces leçons sont déjà revenues, ou elles ont été modifiées ou supprimées "
    "à nouveau depuis. Aucun fichier n’a été remplacé.";

// Removes the temporary files (".tmp", hidden) that a killed writer left in `lessons_dir`,
// when last modified more than `age` ago. Touches nothing else: no folder, no link, no other
// name. Returns how many were removed; never throws.
std::size_t remove_stale_temporary_files(const std::filesystem::path& lessons_dir,
                                         std::chrono::seconds age = std::chrono::hours(24));

}  // namespace velumo::lessons
