#pragma once
// A teacher's lesson collection made up for measurements: realistic French lesson files in
// sequences of 5 to 12 lessons over the four subject domains, lesson 1 of most sequences
// placed on the planner, and a few files that do not read as lessons. The same seed and size
// always give the same bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/lessons/lesson.h"

namespace bench {

struct CorpusInfo {
  std::size_t files = 0;           // every file written, the invalid ones included
  std::size_t invalid = 0;         // files that list as invalid rows
  std::vector<std::string> slugs;  // the valid lessons, in the order written
  std::string open_slug;           // a lesson of a placed sequence, for the editor page
  std::string two_page_slug;       // a lesson whose sheet fills two A4 pages
  std::string new_sequence;        // sequence, subject and subdomain of "/new"
  std::string new_subject;
  std::string new_subdomain;
  int busy_year = 2026;  // the school week holding the most placed lessons
  int busy_week = 1;
  std::size_t busy_week_lessons = 0;
};

// Writes `lessons` lesson files into `lessons_dir` (created if missing, expected empty) from
// `seed`. About one file in a hundred is invalid (YAML that does not parse, a document the
// schema refuses, a name outside the slug pattern). Throws on a file-system error.
CorpusInfo write_corpus(const std::filesystem::path& lessons_dir, std::size_t lessons,
                        std::uint64_t seed);

// Writes `acts` archive acts into `archives_dir` (created if missing, expected empty), as years
// of saves leave them: each a stamped folder holding the former bytes of one lesson of
// `corpus` (written from `lessons_dir`), the stamps a few minutes apart from August 2021 on;
// 3 in a hundred are deletions of a lesson that is gone since. The same arguments always give
// the same folders. Returns how many lessons the deletions took away.
std::size_t write_archives(const std::filesystem::path& archives_dir,
                           const std::filesystem::path& lessons_dir, const CorpusInfo& corpus,
                           std::size_t acts, std::uint64_t seed);

// The lesson of `two_page_slug` above, built without any file: a sheet of two A4 pages.
velumo::lessons::Lesson two_page_lesson();

}  // namespace bench
