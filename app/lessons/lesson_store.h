#pragma once
// The lesson files of one lessons folder: reading, validating, listing, saving, archiving.
// A store is cheap and short-lived: build one per request; every call reads the disk anew,
// because other machines may change the folder at any time. Not shared between threads.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lessons/lesson.h"
#include "lib/jsonschema/jsonschema.h"

namespace velumo::lessons {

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
};

// Orders lesson numbers: (0, first digit run's value) before (1, case-folded text).
struct NumberKey {
  int kind;                // 0: holds digits, 1: no digits
  std::string digits;      // the first run of digits without leading zeros (compared by value)
  std::string folded;      // the case-folded text when kind == 1
  auto operator<=>(const NumberKey&) const;
  bool operator==(const NumberKey&) const = default;
};

class LessonStore {
 public:
  // Keeps `lessons_dir` (neither created nor read here) and compiles the schema at
  // `schema_path`. Throws std::runtime_error if the schema is missing or not JSON.
  LessonStore(std::filesystem::path lessons_dir, const std::filesystem::path& schema_path);

  // Every ".yaml" entry of the lessons folder, in list order. Never fails on an entry's
  // account; a missing or unreadable folder gives an empty list.
  std::vector<LessonSummary> list() const;

  // The organization rule: (sequence name, lesson number) under which a lesson is listed.
  static std::pair<std::string, std::string> _organization(const Lesson& general);
  // The subdomain rule.
  static std::string _subdomain(const Lesson& general);
  // The ordering key of a lesson number.
  static NumberKey _number_key(std::string_view number);

  // "{slug}.yaml" in the lessons folder. Throws InvalidInput("Nom de fichier invalide").
  std::filesystem::path path_for(std::string_view slug) const;

  // The lesson alone, as read().
  Lesson load(std::string_view slug) const;

  // The lesson and the revision (SHA-256 hex) of the bytes read. Throws InvalidInput for a bad
  // slug or a document that fails the schema, NotFound, yaml::SyntaxError, or a file-system
  // error.
  std::pair<Lesson, std::string> read(std::string_view slug) const;

  // Throws InvalidInput carrying every error, one "field: description" line each, sorted by
  // location.
  void validate(const Lesson& document) const;

  // The bytes of the lesson file for `lesson`.
  static std::string dump(const Lesson& lesson);

  // Creates (no current slug) or replaces (at `expected_revision`, archiving the previous
  // bytes in "modification-{stamp}" under `archives_dir`) a lesson file. Returns the slug and
  // the revision of the bytes on disk. Throws InvalidInput, RevisionConflict, or a
  // file-system error.
  std::pair<std::string, std::string> save(const Lesson& data,
                                           const std::optional<std::string>& current_slug,
                                           const std::optional<std::string>& expected_revision,
                                           const std::optional<std::filesystem::path>& archives_dir) const;

  // Moves the lesson file into a new "suppression-{stamp}" folder. Returns the moved file's
  // path. Throws InvalidInput, NotFound, or a file-system error.
  std::filesystem::path archive_lesson(std::string_view slug,
                                       const std::filesystem::path& archives_dir) const;

  // Moves every file of the sequence (as listed) into a new "suppression-sequence-{stamp}"
  // folder. Returns the folder and the number of files moved. Throws NotFound, InvalidInput,
  // or a file-system error.
  std::pair<std::filesystem::path, std::size_t> archive_sequence(
      std::string_view sequence, const std::filesystem::path& archives_dir) const;

  const std::filesystem::path& lessons_dir() const { return lessons_dir_; }

 private:
  std::filesystem::path lessons_dir_;
  jsonschema::Schema schema_;
};

}  // namespace velumo::lessons
