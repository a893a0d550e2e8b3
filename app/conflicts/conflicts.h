#pragma once
// The conflict copies that sync clients leave in the lessons folder, each seen against its
// lesson: listed, compared field by field with the version both sides started from when the
// archives hold it, and resolved. Nothing is ever deleted: a copy ends in the archives, in an
// act "conflit-{stamp}" of its own, under its lesson's name and with its bytes unchanged.
//
// A copy named in a request is looked up among the copies that the folder lists, never turned
// into a path, so no request can reach a file that is not a listed copy.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/conflicts/merge.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"

namespace velumo::conflicts {

struct Conflict {
  std::string file;  // the copy's file name, composed (NFC)
  std::string slug;  // its lesson's
  lessons::SyncClient client;
  std::string title;     // the copy's title; its lesson's slug when the copy has none or
                         // does not read
  std::string modified;  // the copy's last change, local time "2026-12-17T10:15:00"
  bool lesson_exists = false;
  bool readable = false;  // a valid lesson
};

// A copy beside its lesson.
struct Comparison {
  Conflict conflict;
  std::optional<std::string> revision;  // the lesson's; none when its file is gone
  lessons::Lesson lesson;               // null when its file is gone
  lessons::Lesson copy;
  std::optional<lessons::Lesson> base;  // the version both sides started from, when archived
  // Ours is the lesson, theirs the copy. With the lesson gone, the copy against itself: no
  // field, the copy as the merge.
  LessonMerge merge;
};

// The message of a copy that is not a valid lesson (then followed by the reason).
inline constexpr std::string_view UNREADABLE_COPY_MESSAGE =
    "Cette copie en conflit n’est pas une fiche valide ; corrigez-la ou renommez-la : ";
// The message of a copy that the folder no longer lists.
inline constexpr std::string_view COPY_GONE_MESSAGE =
    "Cette copie en conflit n’est plus dans le dossier (déjà résolue ?).";
// The message when the lesson of a copy is back on disk while the copy is restored as it.
inline constexpr std::string_view LESSON_BACK_MESSAGE =
    "Une fiche de ce nom est de nouveau dans le dossier. Rechargez la page pour comparer.";

// The suffix of the title of a copy kept as a lesson of its own.
inline constexpr std::string_view OTHER_VERSION_SUFFIX = " (autre version)";

class Conflicts {
 public:
  Conflicts(const lessons::LessonStore& store, std::filesystem::path archives_dir);

  // Every copy of `listing` (a listing of this store's folder), by file name. Reads each
  // copy (its title), nothing else.
  std::vector<Conflict> list(const lessons::Listing& listing) const;
  std::vector<Conflict> list() const { return list(store_.listing()); }

  // The copy `file` beside its lesson. Throws NotFound (COPY_GONE_MESSAGE) for a name that
  // is no listed copy, InvalidInput (UNREADABLE_COPY_MESSAGE…) for a copy that is no valid
  // lesson or a lesson file that does not read.
  Comparison compare(std::string_view file) const;

  // The newest archived version of `slug` whose bytes two different archive acts hold: each
  // computer archived it when it saved its own change over it. Nothing when there is none.
  std::optional<lessons::Lesson> base_of(std::string_view slug) const;

  // Writes `lesson` as the copy's lesson through the ordinary save at `revision` (the
  // replaced version archived), or, with no revision, creates the lesson that is gone; then
  // moves the copy into a new "conflit-{stamp}" act as "{slug}.yaml". Returns the slug and the
  // revision written. Throws NotFound (COPY_GONE_MESSAGE), InvalidInput (the lesson's
  // validation), RevisionConflict (the lesson changed, is gone, or is back), or a file-system
  // error; the copy stays where it is unless the lesson was written.
  std::pair<std::string, std::string> resolve(std::string_view file,
                                              const std::optional<std::string>& revision,
                                              const lessons::Lesson& lesson) const;

  // Creates the copy as a new lesson (unique slug, title followed by " (autre version)"),
  // then archives the copy as resolve() does. Returns the new slug. Throws as compare() for
  // the copy, or a file-system error.
  std::string keep_both(std::string_view file) const;

 private:
  const lessons::ConflictCopy& find(const lessons::Listing& listing, std::string_view file) const;
  Conflict describe(const lessons::ConflictCopy& copy, const lessons::Listing& listing,
                    lessons::Lesson* read) const;
  lessons::Lesson read_copy(const lessons::ConflictCopy& copy) const;
  void archive_copy(const lessons::ConflictCopy& copy) const;

  const lessons::LessonStore& store_;
  std::filesystem::path archives_dir_;
};

}  // namespace velumo::conflicts
