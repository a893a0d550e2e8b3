#pragma once
// Lessons, on-disk checks and the run settings shared by the reliability tests.

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/lessons/lesson.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "tests/support/lessons.h"

namespace velumo::reliability {

namespace fs = std::filesystem;

// The whole number in the environment variable `name`, or `fallback` when it is unset or
// empty: how long and how hard a run goes (kills, cuts, seconds, seeds).
inline int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// `text` as one path segment of a URL: letters, digits and '-' as they are, every other byte
// as %XX.
inline std::string percent_encoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A valid lesson whose bytes are unique to `marker`; `padding` characters of filler make
// writes long enough for a kill or a concurrent writer to land in the middle of one.
inline lessons::Lesson make_lesson(const std::string& title, const std::string& marker,
                                   std::size_t padding = 0) {
  lessons::Lesson lesson = support::lesson({{"title", title}, {"sequence", "Torture"}});
  lesson["launch"]["objective"] = marker;
  lesson["summary"]["closing"] = std::string(padding, 'x') + "é";
  return lesson;
}

// Every regular file under `folder` (recursively) whose name ends in `suffix`.
inline std::vector<fs::path> files_under(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(suffix)) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// The revisions (SHA-256 of the bytes) of every ".yaml" file under `folder`.
inline std::set<std::string> revisions_under(const fs::path& folder) {
  std::set<std::string> found;
  for (const fs::path& file : files_under(folder, ".yaml")) {
    found.insert(crypto::sha256_hex(files::read_file(file)));
  }
  return found;
}

}  // namespace velumo::reliability
