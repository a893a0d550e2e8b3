// Several threads saving and creating lessons at once: nobody's version is lost unseen.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/common/errors.h"
#include "lib/files/files.h"
#include "tests/app/lessons/store_fixture.h"

namespace velumo::lessons::testing {
namespace {

namespace fs = std::filesystem;

// What one save ended in. Two archiving acts stamped in the same microsecond collide on the
// archive folder's name; the later one fails with a file-system error and writes nothing.
enum class Outcome { saved, conflict, stamp_collision };

class ConcurrencyTest : public StoreTest {
 protected:
  // Each call uses its own store. Any exception other than a revision conflict or a file_exists
  // error propagates and fails the test.
  Outcome attempt(const Lesson& data, const std::string& slug, const std::string& revision) {
    LessonStore store(lessons_, schema_path());  // one store per request, as the server does
    try {
      store.save(data, slug, revision, archives_);
      return Outcome::saved;
    } catch (const RevisionConflict&) {
      return Outcome::conflict;
    } catch (const fs::filesystem_error& e) {
      if (e.code() != std::errc::file_exists) throw;
      return Outcome::stamp_collision;
    }
  }

  // Every version that the lesson file held and then lost is somewhere in the archives.
  void expect_replaced_versions_archived(const std::string& slug,
                                         const std::vector<std::string>& ever_written) {
    // Collects the bytes of every archived entry. Each written version except the one now in the
    // file must be among them, and the current bytes must be one of the versions written.
    const std::string final_bytes = bytes_of(slug);
    std::set<std::string> in_archives;
    for (const auto& a : archived()) {
      // Only this lesson is ever archived in these tests, so every entry must be its file.
      EXPECT_EQ(a.file, slug + ".yaml");
      in_archives.insert(a.bytes);
    }
    bool final_seen = false;
    for (const std::string& version : ever_written) {
      if (version == final_bytes) {
        final_seen = true;
        continue;
      }
      EXPECT_TRUE(in_archives.count(version)) << "lost version:\n" << version;
    }
    EXPECT_TRUE(final_seen) << "the file holds bytes that no save wrote";
    EXPECT_TRUE(temporary_files().empty());
  }
};

TEST_F(ConcurrencyTest, SameRevisionAtTheSameMoment) {
  constexpr int kThreads = 8;
  const auto [slug, revision] =
      store_->save(lesson({{"title", "Disputée"}}), std::nullopt, std::nullopt, std::nullopt);
  std::vector<std::string> ever_written = {bytes_of(slug)};

  std::vector<Lesson> versions;
  for (int i = 0; i < kThreads; ++i)
    versions.push_back(lesson({{"title", "Disputée"}, {"level", std::to_string(i)}}));
  std::vector<Outcome> outcomes(kThreads);
  // The count includes the reader, so the reader and all writers are released together.
  std::latch start(kThreads + 1);
  std::atomic<bool> done = false;
  std::atomic<int> bad_reads = 0;

  // A reader during the saves sees a whole file every time, never a missing or partial one.
  std::thread reader([&, &slug = slug] {
    LessonStore store(lessons_, schema_path());
    start.arrive_and_wait();
    // Any exception thrown by a read, whatever its type, counts as a bad read.
    while (!done) {
      try {
        store.read(slug);
      } catch (...) {
        ++bad_reads;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < kThreads; ++i) {
    writers.emplace_back([&, i, &slug = slug, &revision = revision] {
      start.arrive_and_wait();
      outcomes[i] = attempt(versions[i], slug, revision);
    });
  }
  for (auto& t : writers) t.join();
  // done is set only after every writer has joined, so the reader covers the whole span of the
  // saves.
  done = true;
  reader.join();

  EXPECT_EQ(bad_reads, 0);
  int saved = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (outcomes[i] == Outcome::saved) {
      // Only versions that were saved are recorded; conflicts and stamp collisions wrote nothing.
      ++saved;
      ever_written.push_back(LessonStore::dump(versions[i]));
    }
  }
  EXPECT_GE(saved, 1);
  EXPECT_NO_THROW(store_->read(slug));
  expect_replaced_versions_archived(slug, ever_written);
}

// Each editor rereads before every save, so a conflicted round simply moves on and the next round
// tries again with a fresh revision.
TEST_F(ConcurrencyTest, EditorsSavingInRoundsLoseNoVersion) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 12;
  const auto [slug, first] =
      store_->save(lesson({{"title", "Partagée"}}), std::nullopt, std::nullopt, std::nullopt);
  std::mutex written_mutex;
  std::vector<std::string> ever_written = {bytes_of(slug)};

  std::latch start(kThreads);
  std::vector<std::thread> editors;
  for (int t = 0; t < kThreads; ++t) {
    editors.emplace_back([&, t, &slug = slug] {
      LessonStore store(lessons_, schema_path());
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        auto [document, revision] = store.read(slug);  // reopen, as the editor would
        // "t/round" is different for every save, so each written version has distinct bytes and
        // the archive check can tell them apart.
        document["general"]["duration"] = std::to_string(t) + "/" + std::to_string(round);
        if (attempt(document, slug, revision) == Outcome::saved) {
          std::lock_guard lock(written_mutex);
          ever_written.push_back(LessonStore::dump(document));
        }
      }
    });
  }
  for (auto& t : editors) t.join();

  // At least the first save plus one editor's save.
  EXPECT_GE(ever_written.size(), 2u);
  expect_replaced_versions_archived(slug, ever_written);
}

// 8 threads each create 3 lessons titled "Dictée", 24 in all, and each must get its own name.
TEST_F(ConcurrencyTest, SameTitleCreatedTogetherGetsDistinctNames) {
  constexpr int kThreads = 8;
  constexpr int kEach = 3;
  std::latch start(kThreads);
  std::mutex slugs_mutex;
  std::vector<std::string> slugs;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      LessonStore store(lessons_, schema_path());
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        const Lesson data =
            lesson({{"title", "Dictée"}, {"duration", std::to_string(t * kEach + i)}});
        const auto [slug, revision] = store.save(data, std::nullopt, std::nullopt, std::nullopt);
        // The lesson is read back at once, so a save that overwrote another thread's lesson under
        // the same name would show here.
        EXPECT_EQ(store.load(slug), data);  // nobody overwrote this one
        std::lock_guard lock(slugs_mutex);
        slugs.push_back(slug);
      }
    });
  }
  for (auto& t : threads) t.join();

  // The expected names are "dictée" and "dictée-2" through "dictée-24". The size check below
  // catches duplicates, which the set comparison would merge.
  std::set<std::string> expected = {"dictée"};
  for (int n = 2; n <= kThreads * kEach; ++n) expected.insert("dictée-" + std::to_string(n));
  EXPECT_EQ(std::set<std::string>(slugs.begin(), slugs.end()), expected);
  EXPECT_EQ(slugs.size(), expected.size());
}

}  // namespace
}  // namespace velumo::lessons::testing
