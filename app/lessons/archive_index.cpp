#include "app/lessons/archive_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "app/lessons/lesson.h"
#include "lib/crypto/crypto.h"
#include "lib/files/descriptor.h"
#include "lib/files/files.h"
#include "lib/threads/mutex.h"

namespace velumo::lessons {
namespace {

namespace fs = std::filesystem;
using files::Descriptor;

constexpr std::string_view kExtension = ".yaml";

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// What says that a folder's entries changed: the same folder (device, inode) with the same
// modification and change times. The change time cannot be set back by a program.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  static Stamp of(const struct stat& info) {
    return {info.st_dev, info.st_ino, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
  }
  bool operator==(const Stamp&) const = default;
};

// The slugs of the ".yaml" entries of the open folder `fd` (which it takes), sorted.
std::vector<std::string> slugs_in(int fd) {
  std::vector<std::string> slugs;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return slugs;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) continue;
    std::string slug(name.substr(0, name.size() - kExtension.size()));
    if (is_valid_slug(slug)) slugs.push_back(std::move(slug));
  }
  ::closedir(dir);
  std::sort(slugs.begin(), slugs.end());
  return slugs;
}

struct Folder {
  ArchiveId id;
  std::vector<std::string> slugs;
  Stamp stamp;              // when listed; zero when the folder could not be opened
  std::int64_t listed = 0;  // when the listing began
  bool watched = true;
  std::uint64_t seen = 0;  // the last listing of the archives that found it
  std::size_t cost = 0;
};

struct NewerFirst {
  bool operator()(const Folder* a, const Folder* b) const { return is_newer(a->id, b->id); }
};
using Folders = std::set<const Folder*, NewerFirst>;

// What one archives folder holds.
struct Archives {
  Stamp stamp;
  std::int64_t listed = 0;
  bool known = false;
  std::uint64_t listing = 0;  // how many times the archives were listed
  std::unordered_map<std::string, Folder> folders;
  std::unordered_map<std::string, Folders> by_slug;
  Folders deletions;
  std::size_t bytes = 0;
  std::uint64_t used = 0;
  // What a former run kept of them has been taken (or there was none).
  bool loaded = false;
  // Folders read or forgotten, or settled, since the last save of what is kept.
  std::uint64_t changes = 0;
  std::uint64_t saved_changes = 0;
  std::int64_t saved_at = 0;  // 0: not saved by this process yet
};

// What one line of the kept file says of a settled folder: "{name}\t{inode}\t{modified}\t
// {changed}" then "\t{slug}" for each slug. Nothing when the line is not one.
struct KeptFolder {
  std::string name;
  ino_t inode = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  std::vector<std::string> slugs;
};

template <class Number>
bool read_number(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

std::optional<KeptFolder> kept_folder(std::string_view line) {
  const std::vector<std::string_view> parts = split_tabs(line);
  if (parts.size() < 5) return std::nullopt;
  KeptFolder folder;
  folder.name = std::string(parts[0]);
  if (!read_number(parts[1], folder.inode) || !read_number(parts[2], folder.modified) ||
      !read_number(parts[3], folder.changed) || folder.changed == 0) {
    return std::nullopt;
  }
  for (std::size_t i = 4; i < parts.size(); ++i) {
    std::string slug(parts[i]);
    if (!is_valid_slug(slug)) return std::nullopt;
    folder.slugs.push_back(std::move(slug));
  }
  if (!std::is_sorted(folder.slugs.begin(), folder.slugs.end())) return std::nullopt;
  return folder;
}

// The first line of a kept file: its form, and the archives folder it describes.
std::string kept_header(const Stamp& archives) {
  return "velumo-archives 1 " + std::to_string(archives.device) + " " +
         std::to_string(archives.inode);
}

// A rough count of the heap that a folder takes with its places in the tables: node, texts,
// and a node of a set (and of the slug table) per slug.
std::size_t cost_of(const Folder& folder) {
  const auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 17 : 0; };
  std::size_t cost = 64 + sizeof(std::pair<const std::string, Folder>) + 2 * text(folder.id.id) +
                     text(folder.id.stamp) + text(folder.id.local_time) + 48;
  for (const std::string& slug : folder.slugs) {
    cost += sizeof(std::string) + 2 * text(slug) + 48 + 96;
  }
  return cost;
}

class ArchiveIndex {
 public:
  static ArchiveIndex& shared() {
    static ArchiveIndex index;
    return index;
  }

  // Runs `answer` on what `path` holds now.
  template <class Answer>
  auto with(const fs::path& path, Answer answer) EXCLUDES(mutex_) {
    const threads::MutexLock lock(mutex_);
    std::unique_ptr<Archives>& place = archives_[path.native()];
    if (!place) place = std::make_unique<Archives>();
    Archives& archives = *place;
    archives.used = ++uses_;
    const std::size_t before = archives.bytes;
    try {
      refresh(archives, path);
    } catch (...) {
      // Memory ran out half-way: what is kept may be incomplete, so nothing is.
      total_ -= before;
      archives_.erase(path.native());
      throw;
    }
    total_ = total_ - before + archives.bytes;
    auto result = answer(static_cast<const Archives&>(archives));
    trim();
    return result;
  }

  void set_cache(std::optional<fs::path> folder) EXCLUDES(mutex_) {
    const threads::MutexLock lock(mutex_);
    cache_ = std::move(folder);
    // As a new process: what the former folder taught is learnt again.
    archives_.clear();
    total_ = 0;
  }

  ArchiveIndexStats stats() const EXCLUDES(mutex_) {
    const threads::MutexLock lock(mutex_);
    ArchiveIndexStats result;
    result.archives = archives_.size();
    for (const auto& [path, archives] : archives_) result.folders += archives->folders.size();
    result.bytes = total_;
    result.bound = bound_;
    result.listings = listings_;
    return result;
  }

  void set_bound(std::size_t bound) EXCLUDES(mutex_) {
    const threads::MutexLock lock(mutex_);
    bound_ = bound;
    trim();
  }

  void set_times(std::chrono::milliseconds trusted_after, std::chrono::milliseconds watched_for)
      EXCLUDES(mutex_) {
    const threads::MutexLock lock(mutex_);
    trusted_after_ = std::chrono::nanoseconds(trusted_after).count();
    watched_for_ = std::chrono::nanoseconds(watched_for).count();
    // What was trusted under the former times is looked at again.
    archives_.clear();
    total_ = 0;
  }

 private:
  // A listing taken at `listed` of a folder last changed at `changed` holds every change made
  // before the listing: a later change cannot carry the same time.
  bool trusted(std::int64_t changed, std::int64_t listed) const REQUIRES(mutex_) {
    return listed - changed > trusted_after_;
  }

  void refresh(Archives& archives, const fs::path& path) REQUIRES(mutex_) {
    const std::int64_t now = now_ns();
    const Descriptor top(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (top.get() < 0 || ::fstat(top.get(), &info) != 0) {
      // No archives yet, or none that can be read: nothing archived.
      forget_all(archives);
      return;
    }
    const Stamp stamp = Stamp::of(info);
    if (!archives.loaded) {
      archives.loaded = true;
      if (!archives.known) load_kept(archives, path, stamp);
    }
    const bool relist =
        !archives.known || stamp != archives.stamp || !trusted(stamp.changed, archives.listed);
    if (relist) {
      if (!list_archives(archives, top.get())) {
        forget_all(archives);
        return;
      }
      archives.stamp = stamp;
      archives.listed = now;
      archives.known = true;
    }
    // Folders that may still be filling. Those found just now were listed with the archives.
    std::vector<Folder*> watched;
    for (auto& [name, folder] : archives.folders) {
      if (folder.watched && folder.listed < now) watched.push_back(&folder);
    }
    for (Folder* folder : watched) {
      struct stat now_info {};
      if (::fstatat(top.get(), folder->id.id.c_str(), &now_info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(now_info.st_mode)) {
        // Gone or replaced since the archives were listed: their next listing says which.
        archives.known = false;
        continue;
      }
      if (Stamp::of(now_info) != folder->stamp) {
        relist_folder(archives, *folder, top.get(), now);
      } else {
        update_watch(*folder, now);
        if (!folder->watched) ++archives.changes;
      }
    }
    if (!archives.known) refresh_listing(archives, top.get(), stamp, now);
    if (archives.known) save_kept(archives, path, stamp, now);
  }

  // Where what is learnt of `archives` is kept between runs; nothing without a cache folder.
  std::optional<fs::path> kept_path(const fs::path& archives) const REQUIRES(mutex_) {
    if (!cache_) return std::nullopt;
    return *cache_ / ("archives-" + crypto::sha256_hex(archives.native()).substr(0, 32) + ".txt");
  }

  // Takes the settled folders that a former run kept of the archives `stamp` (the same folder:
  // device and inode). The listing that follows keeps those still there under the same inode
  // and reads only the others. A file that is not wholly right is not used at all.
  void load_kept(Archives& archives, const fs::path& path, const Stamp& stamp) REQUIRES(mutex_) {
    const std::optional<fs::path> file = kept_path(path);
    if (!file) return;
    std::string text;
    try {
      text = files::read_file(*file);
    } catch (...) {
      return;  // none yet, or unreadable: everything is learnt from the folders
    }
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kept_header(stamp)) return;
    std::vector<KeptFolder> kept;
    while (std::getline(lines, line)) {
      std::optional<KeptFolder> folder = kept_folder(line);
      if (!folder || !parse_archive_id(folder->name)) return;
      kept.push_back(std::move(*folder));
    }
    for (KeptFolder& found : kept) {
      const auto [place, added] = archives.folders.try_emplace(found.name);
      if (!added) continue;
      Folder& folder = place->second;
      folder.id = *parse_archive_id(found.name);
      folder.stamp = {stamp.device, found.inode, found.modified, found.changed};
      folder.slugs = std::move(found.slugs);
      folder.watched = false;
      for (const std::string& slug : folder.slugs) archives.by_slug[slug].insert(&folder);
      if (is_deletion(folder.id.kind)) archives.deletions.insert(&folder);
      folder.cost = cost_of(folder);
      archives.bytes += folder.cost;
    }
    archives.saved_changes = archives.changes;
  }

  // Keeps the settled folders for the next run: once the archives are first learnt, then at
  // most every ten minutes while they change. A failure only costs the next start its time.
  void save_kept(Archives& archives, const fs::path& path, const Stamp& stamp, std::int64_t now)
      REQUIRES(mutex_) {
    if (archives.changes == archives.saved_changes) return;
    if (archives.saved_at != 0 && now - archives.saved_at < kSaveEvery) return;
    const std::optional<fs::path> file = kept_path(path);
    if (!file) return;
    archives.saved_changes = archives.changes;
    archives.saved_at = now;
    std::string text = kept_header(stamp) + "\n";
    for (const auto& [name, folder] : archives.folders) {
      if (folder.watched || folder.stamp.changed == 0) continue;
      text += name + "\t" + std::to_string(folder.stamp.inode) + "\t" +
              std::to_string(folder.stamp.modified) + "\t" + std::to_string(folder.stamp.changed);
      for (const std::string& slug : folder.slugs) text += "\t" + slug;
      text += "\n";
    }
    try {
      fs::create_directories(*cache_);
      files::atomic_replace(*file, text);
    } catch (...) {
    }
  }

  // Lists the archives again after a watched folder vanished under an unchanged stamp.
  void refresh_listing(Archives& archives, int top, const Stamp& stamp, std::int64_t now)
      REQUIRES(mutex_) {
    if (!list_archives(archives, top)) {
      forget_all(archives);
      return;
    }
    archives.stamp = stamp;
    archives.listed = now;
    archives.known = true;
  }

  // Reads the names of the archives: keeps the folders already known (same inode), lists the
  // new ones, forgets the ones gone. False when the names cannot be read.
  bool list_archives(Archives& archives, int top) REQUIRES(mutex_) {
    const int fd = ::openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return false;
    }
    const std::uint64_t listing = ++archives.listing;
    const std::int64_t now = now_ns();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (const auto known = archives.folders.find(std::string(name));
          known != archives.folders.end()) {
        Folder& folder = known->second;
        const bool same = folder.stamp.inode == entry->d_ino &&
                          (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
        if (same) {
          folder.seen = listing;
          continue;
        }
        forget(archives, known);
      }
      std::optional<ArchiveId> id = parse_archive_id(name);
      if (!id) continue;
      if (entry->d_type != DT_DIR) {
        if (entry->d_type != DT_UNKNOWN) continue;
        struct stat info {};
        if (::fstatat(top, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode)) {
          continue;
        }
      }
      const auto [place, added] = archives.folders.try_emplace(std::string(name));
      Folder& folder = place->second;
      folder.id = std::move(*id);
      folder.seen = listing;
      read_folder(archives, folder, top, now);
    }
    ::closedir(dir);
    for (auto it = archives.folders.begin(); it != archives.folders.end();) {
      if (it->second.seen != listing) {
        it = forget(archives, it);
      } else {
        ++it;
      }
    }
    return true;
  }

  // Reads the entries of `folder` and files it under its slugs.
  void read_folder(Archives& archives, Folder& folder, int top, std::int64_t now) REQUIRES(mutex_) {
    ++listings_;
    ++archives.changes;
    folder.listed = now;
    folder.stamp = {};
    const int fd =
        ::openat(top, folder.id.id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0) {
      folder.stamp = Stamp::of(info);
      folder.slugs = slugs_in(fd);
    } else {
      if (fd >= 0) ::close(fd);
      folder.slugs.clear();
    }
    for (const std::string& slug : folder.slugs) archives.by_slug[slug].insert(&folder);
    if (is_deletion(folder.id.kind)) archives.deletions.insert(&folder);
    folder.cost = cost_of(folder);
    archives.bytes += folder.cost;
    update_watch(folder, now);
  }

  void relist_folder(Archives& archives, Folder& folder, int top, std::int64_t now)
      REQUIRES(mutex_) {
    unfile(archives, folder);
    read_folder(archives, folder, top, now);
  }

  // Watched while it may still be filling: empty (or unreadable), changed lately, or listed too
  // close to its last change.
  void update_watch(Folder& folder, std::int64_t now) const REQUIRES(mutex_) {
    folder.watched = folder.slugs.empty() || folder.stamp.changed == 0 ||
                     !trusted(folder.stamp.changed, folder.listed) ||
                     now - folder.stamp.changed < watched_for_;
  }

  void unfile(Archives& archives, const Folder& folder) REQUIRES(mutex_) {
    for (const std::string& slug : folder.slugs) {
      const auto place = archives.by_slug.find(slug);
      if (place == archives.by_slug.end()) continue;
      place->second.erase(&folder);
      if (place->second.empty()) archives.by_slug.erase(place);
    }
    archives.deletions.erase(&folder);
    archives.bytes -= folder.cost;
  }

  std::unordered_map<std::string, Folder>::iterator forget(
      Archives& archives, std::unordered_map<std::string, Folder>::iterator it) REQUIRES(mutex_) {
    ++archives.changes;
    unfile(archives, it->second);
    return archives.folders.erase(it);
  }

  void forget_all(Archives& archives) REQUIRES(mutex_) {
    archives.folders.clear();
    archives.by_slug.clear();
    archives.deletions.clear();
    archives.bytes = 0;
    archives.known = false;
  }

  // Forgets the least recently used archives beyond the bound, the one just used included
  // (its answer is given by then).
  void trim() REQUIRES(mutex_) {
    while (total_ > bound_ && !archives_.empty()) {
      auto oldest = archives_.begin();
      for (auto it = archives_.begin(); it != archives_.end(); ++it) {
        if (it->second->used < oldest->second->used) oldest = it;
      }
      total_ -= oldest->second->bytes;
      archives_.erase(oldest);
    }
  }

  mutable threads::Mutex mutex_;
  std::map<std::string, std::unique_ptr<Archives>> archives_ GUARDED_BY(mutex_);
  std::size_t total_ GUARDED_BY(mutex_) = 0;
  std::size_t bound_ GUARDED_BY(mutex_) = 64u * 1024 * 1024;
  std::uint64_t uses_ GUARDED_BY(mutex_) = 0;
  std::size_t listings_ GUARDED_BY(mutex_) = 0;
  std::int64_t trusted_after_ GUARDED_BY(mutex_) = 2'000'000'000;
  std::int64_t watched_for_ GUARDED_BY(mutex_) = 30'000'000'000;
  std::optional<fs::path> cache_ GUARDED_BY(mutex_);
  static constexpr std::int64_t kSaveEvery = 600'000'000'000;  // ten minutes
};

std::vector<ArchiveId> ids_of(const Folders& folders) {
  std::vector<ArchiveId> ids;
  ids.reserve(folders.size());
  for (const Folder* folder : folders) ids.push_back(folder->id);
  return ids;
}

}  // namespace

std::vector<ArchiveId> archives_holding(const fs::path& archives, std::string_view slug) {
  return ArchiveIndex::shared().with(archives, [&](const Archives& found) {
    const auto place = found.by_slug.find(std::string(slug));
    return place == found.by_slug.end() ? std::vector<ArchiveId>() : ids_of(place->second);
  });
}

std::optional<ArchiveId> latest_archive(const fs::path& archives, std::string_view slug) {
  return ArchiveIndex::shared().with(archives, [&](const Archives& found) {
    const auto place = found.by_slug.find(std::string(slug));
    return place == found.by_slug.end() ? std::optional<ArchiveId>()
                                        : std::optional<ArchiveId>((*place->second.begin())->id);
  });
}

std::vector<ArchiveFolder> latest_deletions(const fs::path& archives) {
  return ArchiveIndex::shared().with(archives, [&](const Archives& found) {
    std::vector<ArchiveFolder> acts;
    for (const Folder* folder : found.deletions) {
      ArchiveFolder act;
      for (const std::string& slug : folder->slugs) {
        if (*found.by_slug.at(slug).begin() == folder) act.slugs.push_back(slug);
      }
      if (act.slugs.empty()) continue;
      act.id = folder->id;
      acts.push_back(std::move(act));
    }
    return acts;
  });
}

void warm_archive_index(const fs::path& archives) noexcept {
  try {
    ArchiveIndex::shared().with(archives, [](const Archives&) { return 0; });
  } catch (...) {
    // Memory, say: the first page learns it instead.
  }
}

ArchiveIndexStats archive_index_stats() { return ArchiveIndex::shared().stats(); }

void set_archive_index_bound(std::size_t bytes) { ArchiveIndex::shared().set_bound(bytes); }

void set_archive_index_cache(std::optional<fs::path> folder) {
  ArchiveIndex::shared().set_cache(std::move(folder));
}

void set_archive_index_times(std::chrono::milliseconds trusted_after,
                             std::chrono::milliseconds watched_for) {
  ArchiveIndex::shared().set_times(trusted_after, watched_for);
}

}  // namespace velumo::lessons
