// The names that sync clients give conflict copies and their own files.

#include "app/lessons/sync_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velumo::lessons {
namespace {

// One table row: a file stem, the lesson slug that conflict_copy_name is expected to recover from
// it, and the client name it is expected to report.
struct NameCase {
  std::string stem;
  // An empty slug means the call must return no value; the client field is then not checked.
  std::string slug;    // empty: no copy
  // Compared with sync_client_name applied to the client the call returns.
  std::string client;  // its name
};

TEST(ConflictCopyName, RecognisesEachClientsCopies) {
  // The lessons that exist in the folder.
  const std::set<std::string, std::less<>> lessons = {"chant", "chant-noel", "dictée", "a-b", "a"};
  // The std::less<> comparator is transparent, so contains can look up a string_view without
  // building a std::string.
  const auto is_lesson = [&](std::string_view slug) { return lessons.contains(slug); };
  // For a "-device" suffix, the expected slug is the longest hyphen prefix that is an existing
  // lesson, and otherwise the longest valid slug ("x-y-PC" gives "x-y"). A stem that is itself a
  // valid slug, such as "chant-2", counts as a lesson, not a copy.
  const std::vector<NameCase> cases = {
      {"chant.sync-conflict-20261217-101500-ABCDEF1", "chant", "Syncthing"},
      {"dictée.sync-conflict-20261217-101500-7ZQ4XK2", "dictée", "Syncthing"},
      {"chant (conflicted copy 2026-12-17 101500)", "chant", "Nextcloud"},
      {"chant (conflicted copy charlyne 2026-12-17 101500)", "chant", "Nextcloud"},
      {"chant_conflict-20261217-101500", "chant", "Nextcloud"},
      {"chant (Charlyne's conflicted copy 2026-12-17)", "chant", "Dropbox"},
      {"chant (copie en conflit de Charlyne 2026-12-17)", "chant", "Dropbox"},
      {"chant (conflicted copy de Charlyne)", "chant", "Dropbox"},
      {"chant_conflict_20261217_101500_a1b2c3d4e5", "chant", "kDrive"},
      {"chant-MacBook Pro de Charlyne", "chant", "OneDrive"},
      {"chant-MacBook Pro de Charlyne-2", "chant", "OneDrive"},
      {"chant-noel-PC-ECOLE", "chant-noel", "OneDrive"},  // the longest existing slug
      {"a-b-Portable", "a-b", "OneDrive"},
      {"disparue-Portable", "disparue", "OneDrive"},  // its lesson is gone
      {"x-y-PC", "x-y", "OneDrive"},                  // none exists: the longest valid one
      {"chant 2", "chant", "iCloud"},
      {"chant 13", "chant", "iCloud"},
      {"chant (1)", "chant", "Google Drive"},
      // Names that look alike but are no copies.
      {"chant", "", ""},
      {"chant-2", "", ""},        // a valid slug is a lesson
      {"chant-macbook", "", ""},  // likewise
      {"Chant", "", ""},
      {"Leçon 1", "", ""},  // "Leçon" is no slug
      {"chant 0", "", ""},
      {"chant (0)", "", ""},
      {"chant (copie)", "", ""},
      {"chant.sync-conflict-20261217-101500-ABCDEF", "", ""},  // six letters
      {"chant.sync-conflict-2026121-101500-ABCDEF1", "", ""},
      {"chant_conflict_20261217_101500_a1b2c3d4e", "", ""},
      {"chant (conflicted copy 2026-12-17 1015)", "chant", "Dropbox"},  // the phrase is there
      {"Chant.sync-conflict-20261217-101500-ABCDEF1", "", ""},
      {"-PC", "", ""},
      {"chant-", "", ""},
  };
  for (const auto& c : cases) {
    const auto copy = conflict_copy_name(c.stem, is_lesson);
    if (c.slug.empty()) {
      // gtest streams the message only when the check fails, that is, only when copy holds a
      // value, so copy->slug is read only then.
      EXPECT_FALSE(copy.has_value()) << c.stem << " → " << copy->slug;
      continue;
    }
    // ASSERT stops the whole test on failure, so the dereferences below never touch an empty
    // optional, but the remaining rows are skipped.
    ASSERT_TRUE(copy.has_value()) << c.stem;
    EXPECT_EQ(copy->slug, c.slug) << c.stem;
    EXPECT_EQ(sync_client_name(copy->client), c.client) << c.stem;
  }
}

// Checks whole file names with their extensions; the names that must not be skipped sit next to
// the ones that must.
TEST(IsSyncClientFile, SkipsTheClientsOwnFilesOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {".syncthing.chant.yaml.tmp", true},
      {"~syncthing~chant.yaml.tmp", true},
      {".~lock.chant.yaml#", true},
      {".chant.yaml.~1a2b3c4d", true},
      {"chant.yaml.partial", true},
      {".dropbox.cache", true},
      {".kDrive-cache", true},
      {".chant.yaml.icloud", true},
      {".stfolder", true},
      {"chant.yaml", false},
      {".chant.yaml", false},
      {".syncthing.tmp", false},
      {".chant.yaml.~1a2b3c4g", false},
      {"chant.tmp", false},
  };
  for (const auto& [name, skipped] : cases) EXPECT_EQ(is_sync_client_file(name), skipped) << name;
}

}  // namespace
}  // namespace velumo::lessons
