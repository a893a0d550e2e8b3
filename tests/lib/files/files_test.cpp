/*
 * Exercises the file helpers behind lessons and exports: replacement through a temporary file,
 * exclusive and unique creation, temporary folders, a write probe and whole-file reads. Each test
 * works in its own folder from make_temp_dir, removed in TearDown, and after a failure checks that
 * the folder holds only what it held before. Write failures are forced by lowering the file size
 * limit, and one test forks a child that the kernel kills in the middle of a write.
 */
#include "lib/files/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = files::make_temp_dir("velumo-files-test-"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes through create_exclusive, so a setup step on a name that already exists fails the test.
  void write(const fs::path& path, const std::string& bytes) {
    ASSERT_TRUE(files::create_exclusive(path, bytes));
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every name in the folder that a failed or finished replacement could have left behind.
  std::vector<std::string> leftovers() const {
    // The pending temporary file of a replacement ends in .tmp, as the recheck test confirms by
    // finding exactly one.
    std::vector<std::string> names;
    for (const auto& name : entries()) {
      if (name.ends_with(".tmp")) names.push_back(name);
    }
    return names;
  }

  fs::path dir_;
};

// Lowers the largest file this process may write, so that a write fails after the file was
// created: the same situation as a full disk, reproducible even as root.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of killing the
  // process; the old handler and limit are kept for the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered and the hard one is kept, so the destructor may raise it
    // back.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_signal_;
};

// A type of its own shows the recheck's exception reaches the caller unchanged.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST_F(FilesTest, ReplaceCreatesOrReplacesWithOwnerOnlyRights) {
  const fs::path target = dir_ / "lesson.yaml";
  files::atomic_replace(target, "first");
  EXPECT_EQ(files::read_file(target), "first");

  ::chmod(target.c_str(), 0644);
  // 12 bytes with an embedded NUL: the content is written as bytes, not as a C string.
  files::atomic_replace(target, std::string("second\0bytes", 12));
  EXPECT_EQ(files::read_file(target), std::string("second\0bytes", 12));
  // Although the old file was made 0644, the replacement ends with owner read and write only.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left beside the target.
  EXPECT_EQ(entries(), std::vector<std::string>{"lesson.yaml"});
}

TEST_F(FilesTest, RecheckRunsAfterWritingAndBeforeTheRename) {
  const fs::path target = dir_ / "lesson.yaml";
  write(target, "old");
  bool called = false;
  // The recheck runs after the new bytes are written and before the rename, so throwing from it
  // can still stop the change.
  files::atomic_replace(target, "new", [&] {
    called = true;
    // The new bytes wait complete in a temporary file; the destination is still the old one.
    EXPECT_EQ(files::read_file(target), "old");
    auto pending = leftovers();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(files::read_file(dir_ / pending[0]), "new");
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(files::read_file(target), "new");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(FilesTest, RecheckFailureKeepsTheOldBytesAndRemovesTheTemporaryFile) {
  const fs::path target = dir_ / "lesson.yaml";
  write(target, "old");
  // The callback's exception comes out as its own type, and the temporary file is gone afterwards.
  EXPECT_THROW(files::atomic_replace(target, "new", [] { throw Refused("changed"); }), Refused);
  EXPECT_EQ(files::read_file(target), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"lesson.yaml"});
}

TEST_F(FilesTest, FailedReplacementLeavesNothingBehind) {
  struct Case {
    const char* name;
    fs::path target;
  };
  fs::create_directory(dir_ / "folder");
  write(dir_ / "folder" / "inside", "kept");
  // Each failure must throw filesystem_error and leave folder as the only entry: a folder as
  // target, a 305-character name and a missing parent folder.
  const std::vector<Case> cases = {
      {"destination is a folder", dir_ / "folder"},
      {"name longer than the file system allows", dir_ / (std::string(300, 'n') + ".yaml")},
      {"folder does not exist", dir_ / "missing" / "lesson.yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(files::atomic_replace(c.target, "new"), fs::filesystem_error);
    EXPECT_EQ(entries(), std::vector<std::string>{"folder"});
  }
  // The folder that was the target keeps its content.
  EXPECT_EQ(files::read_file(dir_ / "folder" / "inside"), "kept");
}

TEST_F(FilesTest, ReplaceWorksForTheLongestNameAllowed) {
  // The temporary name is derived from the destination's and must still fit.
  const fs::path target = dir_ / (std::string(250, 'x') + ".yaml");
  // 250 letters plus .yaml is 255 characters, the usual limit for one name, so the temporary name
  // cannot be the whole name with text added.
  files::atomic_replace(target, "bytes");
  EXPECT_EQ(files::read_file(target), "bytes");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(FilesTest, ReplaceFailingToWriteKeepsTheOldBytes) {
  const fs::path target = dir_ / "lesson.yaml";
  write(target, "old");
  {
    // 16 bytes is below the 4096 written, so the temporary file is created and its write then
    // fails.
    FileSizeLimit limit(16);
    EXPECT_THROW(files::atomic_replace(target, std::string(4096, 'n')), fs::filesystem_error);
  }
  EXPECT_EQ(files::read_file(target), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"lesson.yaml"});
}

TEST_F(FilesTest, ReplaceInReadOnlyFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path target = dir_ / "lesson.yaml";
  write(target, "old");
  // Read and search but no write: no temporary file can be created in the folder.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(files::atomic_replace(target, "new"), fs::filesystem_error);
  // Write rights come back before the checks, so TearDown can still remove the folder.
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(files::read_file(target), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"lesson.yaml"});
}

TEST_F(FilesTest, ReadersSeeEitherTheWholeOldOrTheWholeNewFile) {
  const fs::path target = dir_ / "planner.json";
  const std::string small(10, 'a');
  const std::string large(200000, 'b');
  files::atomic_replace(target, small);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Even steps write the large text and odd steps the small one, 100 replacements in all.
    for (int i = 0; i < 100; ++i) files::atomic_replace(target, i % 2 ? small : large);
    done = true;
  });
  int reads = 0;
  while (!done) {
    std::string seen = files::read_file(target);
    // A reader must see one text or the other, whole.
    ASSERT_TRUE(seen == small || seen == large) << "torn read of " << seen.size() << " bytes";
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(FilesTest, ExclusiveCreationNeverTouchesAnExistingName) {
  write(dir_ / "file", "old");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const char* name : {"file", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    // An existing file, a folder and a dangling symbolic link all count as taken, and creation
    // answers false instead of throwing.
    EXPECT_FALSE(files::create_exclusive(dir_ / name, "new"));
  }
  EXPECT_EQ(files::read_file(dir_ / "file"), "old");
  // The link is not followed: its target was not created.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));

  EXPECT_TRUE(files::create_exclusive(dir_ / "fresh", "new"));
  EXPECT_EQ(files::read_file(dir_ / "fresh"), "new");
  // A missing parent folder is an error, not a false answer.
  EXPECT_THROW(files::create_exclusive(dir_ / "missing" / "x", "new"), fs::filesystem_error);
}

TEST_F(FilesTest, ExclusiveCreationRemovesAFileItCouldNotWrite) {
  {
    FileSizeLimit limit(16);
    // The partly written file is removed, so nothing remains in the folder.
    EXPECT_THROW(files::create_exclusive(dir_ / "export.pdf", std::string(4096, 'p')),
                 fs::filesystem_error);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, ExclusiveCreationCutShortByACrashLeavesNoPartialFile) {
  // A process that dies in the middle of writing (here killed by SIGXFSZ past a file size
  // limit) must not leave the new name holding part of the content, which the next reader
  // would take for a whole file.
  const fs::path path = dir_ / "lesson.yaml";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    // Soft and hard limits are both 16 bytes; with the default action restored, SIGXFSZ ends the
    // child at the first write past them.
    rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child dies inside this call; if it ever returned, _exit would skip the exit handlers
    // inherited from the parent.
    files::create_exclusive(path, std::string(4096, 'p'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // Nothing is left under the name, and a fresh exclusive creation then succeeds.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(files::create_exclusive(path, "whole"));
  EXPECT_EQ(files::read_file(path), "whole");
}

TEST_F(FilesTest, UniqueCreationTakesTheFirstFreeName) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // a trailing "/" makes a folder
    std::string expected;
  };
  // Suffixes start at -2 and the first free name wins, so a taken -2 alone does not stop the base
  // name.
  const std::vector<Case> cases = {
      {"nothing taken", {}, "dictée.pdf"},
      {"base taken", {"dictée.pdf"}, "dictée-2.pdf"},
      {"only the second taken", {"dictée-2.pdf"}, "dictée.pdf"},
      {"folders count as taken", {"dictée.pdf/", "dictée-2.pdf/"}, "dictée-3.pdf"},
      {"other extensions do not count", {"dictée.yaml"}, "dictée.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own subfolder, removed at the end of the iteration, so taken names do not
    // carry over.
    const fs::path folder = dir_ / "case";
    fs::create_directory(folder);
    for (const auto& name : c.taken) {
      if (name.ends_with("/")) {
        fs::create_directory(folder / name.substr(0, name.size() - 1));
      } else {
        write(folder / name, "earlier");
      }
    }
    const fs::path created = files::create_unique(folder, "dictée", ".pdf", "bytes");
    EXPECT_EQ(created, folder / c.expected);
    EXPECT_EQ(files::read_file(created), "bytes");
    for (const auto& name : c.taken) {
      if (!name.ends_with("/")) {
        // Files under taken names keep their content.
        EXPECT_EQ(files::read_file(folder / name), "earlier");
      }
    }
    fs::remove_all(folder);
  }
}

TEST_F(FilesTest, ConcurrentUniqueCreationGivesDistinctFiles) {
  constexpr int kThreads = 6;
  constexpr int kEach = 15;
  // 6 threads each create 15 files under one stem; the result must be 90 distinct paths, each
  // holding what its thread wrote.
  std::vector<std::vector<fs::path>> created(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        created[t].push_back(files::create_unique(dir_, "lecon", ".pdf",
                                                  std::to_string(t) + ":" + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<fs::path> distinct;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      distinct.insert(created[t][i]);
      EXPECT_EQ(files::read_file(created[t][i]), std::to_string(t) + ":" + std::to_string(i));
    }
  }
  EXPECT_EQ(distinct.size(), std::size_t{kThreads * kEach});
  EXPECT_TRUE(fs::exists(dir_ / "lecon.pdf"));
  // The base name is used once and suffixes start at 2, so 90 files without gaps reach
  // lecon-90.pdf.
  EXPECT_TRUE(fs::exists(dir_ / ("lecon-" + std::to_string(kThreads * kEach) + ".pdf")));
}

TEST_F(FilesTest, UniqueCreationWithTooLongANameFails) {
  // A 304-character name fails without leaving a file.
  EXPECT_THROW(files::create_unique(dir_, std::string(300, 'a'), ".pdf", "x"),
               fs::filesystem_error);
  EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, TemporaryFoldersAreNewAndPrivate) {
  const fs::path other = files::make_temp_dir("velumo-files-test-");
  EXPECT_NE(other, dir_);
  EXPECT_TRUE(fs::is_directory(other));
  EXPECT_TRUE(other.filename().string().starts_with("velumo-files-test-"));
  // The folder is created with owner_all only, that is 0700.
  EXPECT_EQ(fs::status(other).permissions(), fs::perms::owner_all);
  fs::remove(other);
}

TEST_F(FilesTest, WriteProbeLeavesNoEntry) {
  // The probe's file is removed afterwards.
  files::write_probe(dir_);
  EXPECT_TRUE(entries().empty());
}

TEST_F(FilesTest, WriteProbeFailsWhereNoFileCanBeCreated) {
  write(dir_ / "file", "x");
  // Fails both for a folder that does not exist and for a path that is a regular file.
  for (const fs::path& folder : {dir_ / "missing", dir_ / "file"}) {
    SCOPED_TRACE(folder.string());
    EXPECT_THROW(files::write_probe(folder), fs::filesystem_error);
  }
}

TEST_F(FilesTest, WriteProbeFailsInReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(files::write_probe(dir_), fs::filesystem_error);
  fs::permissions(dir_, fs::perms::owner_all);
}

TEST_F(FilesTest, ReadFileReportsAMissingFileAsSuch) {
  try {
    files::read_file(dir_ / "settings.json");
    FAIL() << "no error";
  } catch (const fs::filesystem_error& error) {
    // The error keeps the error code and the path, so callers can tell a missing file from other
    // failures.
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(error.path1(), dir_ / "settings.json");
  }
  // A folder is not a file: reading it throws too.
  EXPECT_THROW(files::read_file(dir_), fs::filesystem_error);
}

}  // namespace
