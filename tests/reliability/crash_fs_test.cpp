// The crash-simulating file system forgets exactly what a disk may forget when the power goes:
// file data not fsynced, folder entries whose folder was not fsynced; and keeps the rest.

#include "tests/reliability/crash_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "lib/files/files.h"
#include "tests/support/temp_dir.h"

namespace velumo::reliability {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` in one write(2) and checks that all were taken. The default flags create or
// truncate; flags 0 write over the start of an existing file. `sync` fsyncs the file's data only,
// never its folder. A failed ASSERT returns from this helper alone, not from the test.
void write_file(const fs::path& path, const std::string& bytes, bool sync,
                int flags = O_CREAT | O_TRUNC) {
  int fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (sync) {
    ASSERT_EQ(::fsync(fd), 0);
  }
  ASSERT_EQ(::close(fd), 0);
}

// fsync on the folder's own descriptor is what CrashFs takes as making the folder's entries
// (created, renamed, removed names) durable.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0) << folder;
  ASSERT_EQ(::fsync(fd), 0);
  ::close(fd);
}

// A backing folder holding `durable` (name → bytes, all of it durable) mounted on a fresh
// mount point; skips the test where FUSE cannot be mounted.
class CrashFsTest : public ::testing::Test {
 protected:
  // Each call replaces both temporary folders, so a loop can mount once per case. `durable` is
  // written into the backing folder before the mount, where it counts as durable. GTEST_SKIP here
  // returns only from mount, so callers must check IsSkipped().
  void mount(const std::map<std::string, std::string>& durable = {}) {
    backing_ = backing_dir_.emplace("velumo-crashfs-backing-").path();
    mountpoint_ = mount_dir_.emplace("velumo-crashfs-mount-").path();
    for (const auto& [name, bytes] : durable) {
      fs::create_directories((backing_ / name).parent_path());
      files::atomic_replace(backing_ / name, bytes);
    }
    try {
      fs_.emplace(backing_, mountpoint_);
    } catch (const CrashFs::Unavailable& unavailable) {
      GTEST_SKIP() << unavailable.what();
    }
  }
  // The CrashFs goes first, unmounting per its header, before its folders are removed; resetting
  // optionals that are already empty does nothing, so gtest's own call after a loop's call does
  // nothing.
  void TearDown() override {
    fs_.reset();
    mount_dir_.reset();
    backing_dir_.reset();
  }
  const fs::path& m() const { return mountpoint_; }

  // name → bytes of every regular file in the mounted tree.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> found;
    // Walks the mount point, so it sees what CrashFs serves after power_on; a folder holding no
    // regular file leaves no trace here.
    for (const auto& entry : fs::recursive_directory_iterator(mountpoint_)) {
      if (entry.is_regular_file()) {
        found[fs::relative(entry.path(), mountpoint_).string()] = files::read_file(entry.path());
      }
    }
    return found;
  }

  std::optional<support::TempDir> backing_dir_;
  std::optional<support::TempDir> mount_dir_;
  fs::path backing_;
  fs::path mountpoint_;
  std::optional<CrashFs> fs_;
};

// `durable` goes into the backing folder, `act` runs on the mount point, and `after_cut` must
// equal tree() after cut_power and a power_on that keeps no unsynced write.
struct Case {
  const char* name;
  std::map<std::string, std::string> durable;  // before the mount
  std::function<void(const fs::path&)> act;
  std::map<std::string, std::string> after_cut;  // the whole tree of files after the cut
};

TEST_F(CrashFsTest, ForgetsWhatWasNotMadeDurableAndKeepsTheRest) {
  const std::vector<Case> cases = {
      {"a written file whose data was not synced comes back empty",
       {},
       [](const fs::path& m) {
         // The root is synced, so the name survives; the data never was, so the file comes back
         // empty.
         write_file(m / "a", "hello", false);
         sync_folder(m);
       },
       {{"a", ""}}},
      {"a synced file in a folder that was not synced is gone",
       {},
       [](const fs::path& m) { write_file(m / "a", "hello", true); },
       {}},
      {"a synced file in a synced folder stays",
       {},
       [](const fs::path& m) {
         write_file(m / "a", "hello", true);
         sync_folder(m);
       },
       {{"a", "hello"}}},
      {"a rename whose folder was not synced is undone",
       {{"a", "v1"}},
       [](const fs::path& m) { fs::rename(m / "a", m / "b"); },
       {{"a", "v1"}}},
      {"a rename in a synced folder stays",
       {{"a", "v1"}},
       [](const fs::path& m) {
         fs::rename(m / "a", m / "b");
         sync_folder(m);
       },
       {{"b", "v1"}}},
      {"a removal whose folder was not synced is undone",
       {{"a", "v1"}},
       [](const fs::path& m) { fs::remove(m / "a"); },
       {{"a", "v1"}}},
      {"a replacement whose folder was not synced keeps the old version",
       {{"a", "v1"}},
       [](const fs::path& m) {
         // The temporary's data is synced but the rename is not, so the root keeps `a` as v1 and
         // loses `.a.tmp`.
         write_file(m / ".a.tmp", "v2", true);
         fs::rename(m / ".a.tmp", m / "a");
       },
       {{"a", "v1"}}},
      {"an overwrite in place that was not synced is forgotten",
       {{"a", "v1"}},
       [](const fs::path& m) { write_file(m / "a", "v2", false); },
       {{"a", "v1"}}},
      {"a move between folders survives where its folders were synced",
       {{"d/a", "v1"}},
       [](const fs::path& m) {
         // `e` and the root are synced but `d` is not, so `d` still lists `a`: both names survive.
         fs::create_directory(m / "e");
         fs::rename(m / "d" / "a", m / "e" / "a");
         sync_folder(m / "e");
         sync_folder(m);
       },
       {{"d/a", "v1"}, {"e/a", "v1"}}},
      {"a new folder whose parent was not synced is gone with its synced files",
       {},
       [](const fs::path& m) {
         // `d` is an entry of the unsynced root, so it is lost along with the synced file inside
         // it.
         fs::create_directory(m / "d");
         write_file(m / "d" / "a", "v1", true);
         sync_folder(m / "d");
       },
       {}},
      {"folders made by create_folders survive with what was synced in them",
       {},
       [](const fs::path& m) {
         // Only `d/e` is synced here, so `d` and `e` surviving requires create_folders to make
         // each new folder's entry durable itself.
         files::create_folders(m / "d" / "e");
         write_file(m / "d" / "e" / "a", "v1", true);
         sync_folder(m / "d" / "e");
       },
       {{"d/e/a", "v1"}}},
      {"atomic replacement survives",
       {{"a", "v1"}},
       [](const fs::path& m) { files::atomic_replace(m / "a", "v2"); },
       {{"a", "v2"}}},
      {"exclusive creation survives, its temporary name does not",
       {},
       [](const fs::path& m) { ASSERT_TRUE(files::create_exclusive(m / "a", "v1")); },
       {{"a", "v1"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    mount(test.durable);
    if (IsSkipped()) return;
    test.act(m());
    fs_->cut_power();
    fs_->power_on();
    EXPECT_EQ(tree(), test.after_cut);
    TearDown();
  }
}

TEST_F(CrashFsTest, KeepsOnlyWholeFourKilobytePiecesOfTornWrites) {
  std::string bytes;
  // Pages of 'a' to 'd' plus a 4-byte tail, 16388 bytes, later written unsynced over an empty
  // durable file with neither O_CREAT nor O_TRUNC.
  for (int page = 0; page < 4; ++page) bytes += std::string(4096, static_cast<char>('a' + page));
  bytes += "tail";
  std::set<std::string> outcomes;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    mount({{"f", ""}});
    if (IsSkipped()) return;
    write_file(m() / "f", bytes, false, 0);
    fs_->cut_power();
    const CrashFs::Survivors survivors = fs_->power_on(seed);
    const std::string after = files::read_file(m() / "f");
    ASSERT_LE(after.size(), bytes.size());
    // Steps of 4096 bytes; the last piece is the 4-byte tail at 16384. Each piece must be either
    // the written bytes at its offset or all zero bytes, never a mix.
    for (std::size_t at = 0; at < after.size(); at += 4096) {
      const std::string piece = after.substr(at, 4096);
      const std::string written = bytes.substr(at, piece.size());
      EXPECT_TRUE(piece == written || piece == std::string(piece.size(), '\0'))
          << "seed " << seed << ": the piece at " << at << " is neither written nor empty";
    }
    // Every seed must forget at least part of the write.
    EXPECT_EQ(survivors.rolled_back, 1u);
    outcomes.insert(after);
    TearDown();
  }
  // Three or more distinct contents over twelve seeds show that the seed really chooses which
  // pieces survive.
  EXPECT_GT(outcomes.size(), 2u) << "the seeds should tear the write in different ways";
}

TEST_F(CrashFsTest, FailsEverythingWhileThePowerIsOffAndServesWhatSurvivedAfter) {
  mount({{"a", "v1"}});
  if (IsSkipped()) return;
  fs_->cut_power();
  // With the power cut, even reading a file that is durable fails, with EIO.
  EXPECT_LT(::open((m() / "a").c_str(), O_RDONLY), 0);
  EXPECT_EQ(errno, EIO);
  const CrashFs::Survivors survivors = fs_->power_on();
  EXPECT_EQ(survivors.files, 1u);
  EXPECT_EQ(files::read_file(m() / "a"), "v1");
  // A second cut starts from what the first one left.
  write_file(m() / "b", "v2", true);
  fs_->cut_power();
  // `b` had its data synced but not the root, so its name is the single forgotten entry.
  EXPECT_EQ(fs_->power_on().forgotten_entries, 1u);
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"a", "v1"}}));
}

}  // namespace
}  // namespace velumo::reliability
