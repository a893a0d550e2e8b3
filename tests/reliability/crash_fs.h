#pragma once
// A file system for tests that can lose power. It passes every operation through to a backing
// folder, and keeps beside it what a disk would still hold after a power cut under the strict
// rule: the data of a file only as of that file's last fsync/fdatasync, the entries of a folder
// (names created, renamed, linked or removed) only as of that folder's last fsync. The writes
// made to each file since its last fsync are kept in memory.
//
// cut_power() freezes that durable state: from then on every operation fails with EIO.
// power_on() rewrites the backing folder to hold only what survived and serves it again;
// optionally a random part of the unsynced writes survives as well, torn at 4 KiB boundaries,
// as a disk may have written some of the pages it was given before the power went.
//
// Runs in the test's own process (a FUSE loop on a thread); the program under test reaches it
// through the mount point.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace velumo::reliability {

class CrashFs {
 public:
  // FUSE cannot be mounted here (no /dev/fuse, no permission…); what() says why.
  class Unavailable : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  struct Survivors {
    std::size_t files = 0;        // files in the tree after the cut
    std::size_t rolled_back = 0;  // files whose unsynced writes were forgotten, whole or in part
    std::size_t torn_pieces = 0;  // 4 KiB pieces of unsynced writes kept anyway
    std::size_t forgotten_entries = 0;  // names created, renamed or removed and not synced
  };

  // Mounts `backing` (an existing folder, whose contents count as durable) at `mountpoint`
  // (an existing empty folder). Throws Unavailable.
  CrashFs(const std::filesystem::path& backing, const std::filesystem::path& mountpoint);
  ~CrashFs();  // unmounts
  CrashFs(const CrashFs&) = delete;
  CrashFs& operator=(const CrashFs&) = delete;

  // The power goes: nothing written from now on reaches the disk, every operation fails.
  void cut_power();
  // The machine starts again with what survived. `torn_seed`: keep a random part of the
  // unsynced writes, chosen by this seed, in 4 KiB pieces; none: keep none.
  Survivors power_on(std::optional<std::uint32_t> torn_seed = std::nullopt);

  const std::filesystem::path& mountpoint() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velumo::reliability
