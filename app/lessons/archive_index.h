#pragma once
// What the archive folders hold, learnt once per process and kept up to date, so that the
// pages built on the history cost no more with ten years of archives than with none.
//
// An archive folder is never reused, so its listing can be kept. The archives folder itself is
// read again only when its change time moved (a folder added or removed, here or by a sync
// client); a folder is listed again while it may still be filling (an act in progress, a sync
// client that created it before its files): while it is empty, or for a while after its last
// change. Timestamps that fall too close to the moment a listing was taken are not trusted (a
// coarse file-system clock may give a later change the same time), so such a listing is taken
// again. Nothing is written into the data folder. What is not seen, since nothing is looked at
// twice once settled: an entry added to or removed from a folder that had been left alone for
// that while, or a folder replaced by another of the same name that reuses its inode number;
// folders are never reused, and the files of a version are read when it is shown.
// What settled folders hold may be kept between runs in the user's cache folder (see
// set_archive_index_cache), so that a start lists only the folders added since the last run.
//
// The answers are those of a listing of every archive folder: the real folders (no link)
// directly in the archives with a valid archive name, each with the ".yaml" entries directly in
// it whose name is a valid slug. A folder that cannot be opened holds nothing.
//
// Thread-safe. Memory is bounded like the parse memo: the least recently used archives folders
// are forgotten beyond the bound.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lessons/history.h"

namespace velumo::lessons {

// One archive folder with the slugs it holds, sorted.
struct ArchiveFolder {
  ArchiveId id;
  std::vector<std::string> slugs;
};

// The folders of `archives` that hold an entry "{slug}.yaml", newest first.
std::vector<ArchiveId> archives_holding(const std::filesystem::path& archives,
                                        std::string_view slug);

// The newest folder of `archives` that holds "{slug}.yaml"; nothing when none does.
std::optional<ArchiveId> latest_archive(const std::filesystem::path& archives,
                                        std::string_view slug);

// The deletion folders of `archives`, newest first, each with the slugs whose newest archive it
// is (sorted); a folder where no slug is left is left out.
std::vector<ArchiveFolder> latest_deletions(const std::filesystem::path& archives);

// Learns what `archives` holds now, so that the first page need not wait for it (at launch, on
// a thread of its own). Never throws.
void warm_archive_index(const std::filesystem::path& archives) noexcept;

struct ArchiveIndexStats {
  std::size_t archives = 0;  // archives folders known
  std::size_t folders = 0;   // archive folders known, all archives together
  std::size_t bytes = 0;     // an estimate of the heap held, never above `bound` between calls
  std::size_t bound = 0;
  std::size_t listings = 0;  // archive folders whose entries were read since the process started
};
ArchiveIndexStats archive_index_stats();

// Sets the bound (64 MiB at start) and forgets beyond it at once; 0 keeps nothing (every
// answer is then a full listing).
void set_archive_index_bound(std::size_t bytes);

// Where what was learnt of settled archive folders is kept between runs (a folder of the
// user's cache, never the data folder, which another computer shares): a new run takes it and
// lists only the archive folders added since, instead of every one. None at start (every run
// learns everything anew). Setting it forgets what this process learnt, as a new run would.
void set_archive_index_cache(std::optional<std::filesystem::path> folder);

// How long after its change time a listing is trusted (2 s at start: the coarsest clock of the
// file systems a data folder lives on), and how long a folder is listed again after its last
// change (30 s at start). For tests, which cannot wait that long.
void set_archive_index_times(std::chrono::milliseconds trusted_after,
                             std::chrono::milliseconds watched_for);

}  // namespace velumo::lessons
