#pragma once
// A fresh data root per test: "lessons" (created), "archives" (not created) and a store.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "tests/support/lessons.h"
#include "tests/support/temp_dir.h"

namespace velumo::lessons::testing {

using support::lesson;

// One file found in the archives: "{folder}/{file}" and its bytes.
struct ArchivedFile {
  std::string folder;
  std::string file;
  std::string bytes;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::filesystem::path schema_path();

  void write(const std::string& name, const std::string& bytes) const;
  std::string bytes_of(const std::string& slug) const;
  std::vector<std::string> lesson_entries() const;   // names in "lessons", sorted
  std::vector<std::string> temporary_files() const;  // names ending in ".tmp" in "lessons"
  std::vector<ArchivedFile> archived() const;        // sorted by folder, then file

  const support::TempDir temp_{"velumo-lessons-test-"};
  std::filesystem::path root_;
  std::filesystem::path lessons_;
  std::filesystem::path archives_;
  std::unique_ptr<LessonStore> store_;
};

}  // namespace velumo::lessons::testing
