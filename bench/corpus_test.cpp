#include "bench/corpus.h"

#include <gtest/gtest.h>

#include <map>

#include "app/lessons/lesson_store.h"
#include "lib/files/files.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

const fs::path kSchema = fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json";

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = files::make_temp_dir("velumo-corpus-test-"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      out[entry.path().filename().string()] = files::read_file(entry.path());
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(CorpusTest, SameSeedSameBytesOtherSeedOtherBytes) {
  write_corpus(dir_ / "a", 120, 5);
  write_corpus(dir_ / "b", 120, 5);
  write_corpus(dir_ / "c", 120, 6);
  EXPECT_EQ(contents(dir_ / "a"), contents(dir_ / "b"));
  EXPECT_NE(contents(dir_ / "a"), contents(dir_ / "c"));
}

// The measurements rely on what the collection holds: the lessons the generator reports as
// valid list as valid rows, the invalid files as invalid rows, and sequences of 5 to 12.
TEST_F(CorpusTest, ListsAsGenerated) {
  const CorpusInfo info = write_corpus(dir_, 300, 11);
  ASSERT_EQ(info.files, 300u);
  const velumo::lessons::LessonStore store(dir_, kSchema);
  const auto rows = store.list();
  ASSERT_EQ(rows.size(), info.files);

  std::size_t invalid = 0;
  std::map<std::pair<std::string, std::string>, int> per_sequence;
  for (const auto& row : rows) {
    if (!row.valid) {
      ++invalid;
      continue;
    }
    ++per_sequence[{*row.subject, row.sequence}];
  }
  EXPECT_EQ(invalid, info.invalid);
  // Short ones: the lone two-page lesson, and the last sequence cut at the collection's size.
  int short_sequences = 0;
  for (const auto& [key, count] : per_sequence) {
    EXPECT_LE(count, 12) << key.second;
    if (count < 5) ++short_sequences;
  }
  EXPECT_LE(short_sequences, 2);
  EXPECT_NO_THROW(store.read(info.open_slug));
  EXPECT_NO_THROW(store.validate(two_page_lesson()));
  EXPECT_GT(info.busy_week_lessons, 5u);
}

}  // namespace
}  // namespace bench
