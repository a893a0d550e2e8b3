#pragma once
// The lesson files of one lessons folder: reading, validating, listing, saving, archiving.
// A store is cheap and short-lived: build one per request; every call reads the disk anew,
// because other machines may change the folder at any time. Not shared between threads.
//
// Bytes are parsed once per process: every store shares a memo of what bytes already seen
// (told apart by their SHA-256 digest, as revisions are, and by the digest of the schema that
// validated them) parsed and validated to, for the listing and for read_general. The bytes
// themselves are read anew at every call, so that a change made elsewhere shows at once.
// Answers are those of a fresh parse; only the time differs.

#include <chrono>
#include <compare>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/common/errors.h"
#include "app/lessons/general_section.h"
#include "app/lessons/lesson.h"
#include "app/lessons/sync_names.h"
#include "lib/jsonschema/jsonschema.h"

namespace velumo::lessons {

// Something that a caller derives from the whole document of a valid lesson (the text that a
// search reads, say) and keeps in the parse memo beside the general section, so that it is
// derived once per content. It counts against the memo's bound like the rest.
class LessonDerivative {
 public:
  virtual ~LessonDerivative() = default;
  // The heap that the value takes, its own object included.
  virtual std::size_t heap_bytes() const = 0;
};

// How to derive one kind of value. `kind` tells kinds apart in the memo: a new meaning (or a
// new way of deriving) takes a new name.
struct Derivation {
  std::string kind;
  std::function<std::shared_ptr<const LessonDerivative>(const Lesson& document)> derive;
};

// One row of the lesson list. Invalid rows (files that do not read or validate) have the
// title "{slug} (fichier invalide)", the sequence "Sans séquence", an empty number and no
// subject or subdomain.
struct LessonSummary {
  std::string slug;
  std::string title;
  std::string sequence;
  std::string lesson_number;
  std::optional<std::string> subject;    // absent on invalid rows
  std::optional<std::string> subdomain;  // absent on invalid rows
  bool valid = true;
  // The general section as this listing read it, so that whoever needs more of the lesson
  // than the row does not read the file again; null on invalid rows.
  std::shared_ptr<const Lesson> general;
  // The revision (SHA-256 hex) of the bytes this listing read; empty on invalid rows.
  std::string revision;
  // What the listing's derivation made of the whole document; null when none was asked, on
  // invalid rows, and when the derivation failed on this document.
  std::shared_ptr<const LessonDerivative> derived;
  // A sync client left a conflict copy of this lesson beside it (set by listing()).
  bool conflict = false;
};

// A conflict copy that a sync client left in the lessons folder.
struct ConflictCopy {
  std::string file;  // its file name as listed, composed (NFC)
  std::string slug;  // the lesson it is a copy of; its file may be gone
  SyncClient client;
  std::filesystem::path path;  // on disk (the name as the sync client wrote it)
};

// The lessons folder as one listing reads it: the lesson rows and, apart, the conflict copies.
struct Listing {
  std::vector<LessonSummary> rows;
  std::vector<ConflictCopy> copies;  // by file name
};

// Messages of the invalid-input and conflict errors, shown to the user unchanged.
inline constexpr std::string_view INVALID_SLUG_MESSAGE = "Nom de fichier invalide";
inline constexpr std::string_view MISSING_ARCHIVES_MESSAGE = "Dossier d’archives manquant.";
inline constexpr std::string_view GONE_MESSAGE =
    "Cette fiche n’existe plus sur le disque (déplacée ou archivée). Dupliquez-la pour "
    "conserver vos modifications.";
inline constexpr std::string_view CHANGED_ELSEWHERE_MESSAGE =
    "Cette fiche a été modifiée ailleurs depuis son ouverture. Rechargez-la, ou dupliquez-la "
    "pour conserver vos modifications.";
inline constexpr std::string_view CHANGED_DURING_SAVE_MESSAGE =
    "Cette fiche a changé pendant l’enregistrement. Rechargez-la.";

// A lesson file whose bytes are not a readable YAML stream of at most one document. what() is
// the YAML reader's French message, which names the line and column. Being invalid input,
// it is answered as a file that fails the schema is.
class UnreadableLesson : public InvalidInput {
 public:
  using InvalidInput::InvalidInput;
};

// The document that the bytes of a lesson file hold, not validated (an empty file is null).
// Throws UnreadableLesson.
Lesson parse_lesson(std::string_view bytes);

// The local date and time of `when` as "%Y%m%d-%H%M%S-%f" (microseconds, six digits): the
// suffix of archive folder names.
std::string stamp(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The shared memo of parse outcomes. It keeps the general section of each valid content, or
// the syntax or validation error of an invalid one, and drops the least recently used outcomes
// beyond its bound (on the heap that they take, as the C library allocates it, in bytes).
// Thread-safe.
struct ParseMemoStats {
  std::size_t entries = 0;
  std::size_t bytes = 0;  // the heap held, never above `bound`
  std::size_t bound = 0;
  std::size_t parses = 0;  // contents parsed since the process started
};
ParseMemoStats parse_memo_stats();
// Sets the bound (32 MiB at start) and drops outcomes beyond it at once; 0 keeps nothing.
void set_parse_memo_bound(std::size_t bytes);

class LessonStore {
 public:
  // Keeps `lessons_dir` (neither created nor read here) and compiles the schema at
  // `schema_path`. Throws std::runtime_error if the schema is missing or not JSON.
  LessonStore(std::filesystem::path lessons_dir, const std::filesystem::path& schema_path);

  // Every ".yaml" entry of the lessons folder (case-sensitive; dot files and folders
  // included), in list order: case-folded sequence, number key, case-folded title, file
  // name. Never fails on an entry's account; a missing or unreadable folder gives an empty
  // list. Large folders are read by several threads at once. With a `derivation`, each valid
  // row also carries what it derives from its document.
  // Sync clients' own files are skipped, and conflict copies (see sync_names.h) are no rows.
  // A name written in decomposed form (NFD) lists under its composed form.
  std::vector<LessonSummary> list(const Derivation* derivation = nullptr) const;

  // The rows of list() and the conflict copies, from one reading of the folder.
  Listing listing(const Derivation* derivation = nullptr) const;

  // The organization rule (see organization() in general_section.h) on a general mapping:
  // (sequence name, lesson number). Takes any value: fields that are absent or not texts
  // count as empty.
  static std::pair<std::string, std::string> _organization(const Lesson& general);
  // The subdomain rule (subdomain() in general_section.h) on a general mapping.
  static std::string _subdomain(const Lesson& general);
  // The ordering key of a lesson number (number_key() in general_section.h).
  static NumberKey _number_key(std::string_view number);

  // "{slug}.yaml" in the lessons folder, or, when no file has that name but one has it in
  // decomposed form (NFD, as some sync clients write names), that file. Throws
  // InvalidInput("Nom de fichier invalide").
  std::filesystem::path path_for(std::string_view slug) const;

  // The lesson alone, as read().
  Lesson load(std::string_view slug) const;

  // The lesson and the revision (SHA-256 hex) of the bytes read. Throws InvalidInput for a bad
  // slug or a document that fails the schema, UnreadableLesson (an InvalidInput too) for bytes
  // that are not YAML, NotFound, or a file-system error.
  std::pair<Lesson, std::string> read(std::string_view slug) const;

  // The revision (SHA-256 hex) of the bytes of "{slug}.yaml" as they are now, read and hashed
  // and nothing more, so that an open editor can ask often whether its file changed; nullopt
  // when no file is there. Throws InvalidInput for a bad slug, or a file-system error.
  std::optional<std::string> revision(std::string_view slug) const;

  // The general section of the lesson, as read(slug).first.at("general") but without keeping
  // the rest of the document. Same failures as read().
  Lesson read_general(std::string_view slug) const;

  // The general section of the lesson that `bytes` hold (their revision: `revision`), through
  // the shared memo, so that bytes read elsewhere (an archived version) are parsed once per
  // process too. Throws UnreadableLesson or InvalidInput as read() does.
  std::shared_ptr<const Lesson> general_of(const std::string& bytes,
                                           const std::string& revision) const {
    return parsed_general(bytes, revision);
  }

  // Throws InvalidInput carrying every error, one "field: description" line each (field:
  // the path joined by ".", or "document"), sorted by location, joined by line feeds. A value
  // that no save could write back as it is (unfaithful_values) is one more error.
  void validate(const Lesson& document) const;

  // The bytes of the lesson file for `lesson`.
  static std::string dump(const Lesson& lesson);

  // Creates (no current slug: "{slugify(title)}", else "-2", "-3"... created exclusively) or
  // replaces (at `expected_revision`, archiving the previous bytes in "modification-{stamp}"
  // under `archives_dir` first; unchanged bytes write nothing) a lesson file. Returns the slug
  // and the revision of the bytes on disk. Validation comes first. Throws InvalidInput (the
  // validation message, INVALID_SLUG_MESSAGE, MISSING_ARCHIVES_MESSAGE for a change without
  // archives folder), RevisionConflict (GONE_MESSAGE, CHANGED_ELSEWHERE_MESSAGE,
  // CHANGED_DURING_SAVE_MESSAGE), or a file-system error (also when no new archive folder can
  // be made). Stores of several threads may save the same file at once: within the
  // process, and between processes on this machine (an flock on the lessons folder), the
  // re-check and the rename of one save never interleave with another's.
  std::pair<std::string, std::string> save(
      const Lesson& data, const std::optional<std::string>& current_slug,
      const std::optional<std::string>& expected_revision,
      const std::optional<std::filesystem::path>& archives_dir) const;

  // Moves the lesson file into a new "suppression-{stamp}" folder. Returns the moved file's
  // path. Throws InvalidInput, NotFound (also when the file vanishes before it is moved; no
  // empty archive folder is then left), or a file-system error.
  std::filesystem::path archive_lesson(std::string_view slug,
                                       const std::filesystem::path& archives_dir) const;

  // Moves every file of the sequence (as listed, compared exactly) into a new
  // "suppression-sequence-{stamp}" folder. Returns the folder and the number of files moved.
  // Throws NotFound (carrying the name), InvalidInput when a listed name is not a valid slug
  // (checked before anything moves), or a file-system error. Files that another writer removes
  // meanwhile are skipped; NotFound when none is left to move.
  std::pair<std::filesystem::path, std::size_t> archive_sequence(
      std::string_view sequence, const std::filesystem::path& archives_dir) const;

  const std::filesystem::path& lessons_dir() const { return lessons_dir_; }

 private:
  LessonStore(std::filesystem::path lessons_dir, const std::filesystem::path& schema_path,
              const std::string& schema_bytes);

  // The bytes of "{slug}.yaml" (slug already checked); NotFound when nothing is there.
  std::string read_bytes(std::string_view slug, const std::filesystem::path& path) const;
  // The general section of the lesson that `bytes` (whose revision is `revision`) parse and
  // validate to, from the memo when the same bytes were seen under the same schema; throws the
  // UnreadableLesson or InvalidInput of the parse otherwise.
  std::shared_ptr<const Lesson> parsed_general(const std::string& bytes,
                                               const std::string& revision) const;
  // What `derivation` makes of the valid document that `bytes` hold, from the memo when the
  // same bytes were derived so before; null when they are not a valid lesson.
  std::shared_ptr<const LessonDerivative> derived(const std::string& bytes,
                                                  const std::string& revision,
                                                  const Derivation& derivation) const;

  std::filesystem::path lessons_dir_;
  std::string schema_digest_;
  jsonschema::Schema schema_;
};

}  // namespace velumo::lessons
