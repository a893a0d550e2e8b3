// Mounts a FUSE view of a backing folder that passes each operation through to the backing files,
// while a model under one mutex tracks what a disk would keep after a power cut. A file's data
// counts as durable as of its last fsync and a folder's names as of its last fsyncdir; writes and
// truncations in between queue up as Pending changes. The constructor takes the existing tree as
// durable, then mounts. cut_power makes later operations fail with EIO; power_on rebuilds the
// backing folder from the model alone, optionally keeping random pieces of unsynced writes, and
// bumps a generation that kills older handles.
#define FUSE_USE_VERSION 31
#include "tests/reliability/crash_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velumo::reliability {

namespace fs = std::filesystem;

namespace {

// The unit in which unsynced writes tear: a 200-byte write at offset 4000 splits into [4000, 4096)
// and [4096, 4200), and each piece survives a cut on its own.
constexpr std::uint64_t kPage = 4096;

// A write or a change of size made since the file's last fsync.
struct Pending {
  // True for a change of size, whose bytes stay empty.
  bool truncate = false;
  std::uint64_t offset = 0;  // the new size for a truncation
  // The bytes the backing write actually took, placed at offset.
  std::string bytes;
};

// What the disk holds of one file, folder or link, and what was done to it since.
struct Node {
  enum class Kind { kFile, kFolder, kLink } kind = Kind::kFile;
  mode_t mode = 0644;
  std::string content;                           // data as of the last fsync; a link's target
  std::map<std::string, std::uint64_t> entries;  // a folder's names as of its last fsync
  // Changes since the last fsync, in the order they reached the backing file; power_on replays a
  // random part of them.
  std::vector<Pending> pending;
};

// An open file or folder of the mounted tree.
struct Handle {
  // Descriptor of the backing file or folder, owned by the handle and closed on release.
  int fd;
  std::uint64_t id;
  // The State generation at open; valid() refuses the handle once power_on has moved past it.
  unsigned generation;
};

// Reads from offset 0 with pread, whatever the descriptor's position, and retries on EINTR; a read
// error ends the loop and returns what was read so far.
std::string read_all(int fd) {
  std::string content;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return content;
}

// Writes at the descriptor's current position until every byte is out; EINTR is retried, while an
// error or a zero-byte write throws.
void write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::runtime_error("crash fs: cannot restore a file");
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

// Shared by the constructor, the FUSE callbacks and power_on; the mutex guards every field
// declared after it.
struct CrashFs::State {
  fs::path backing;
  fs::path mountpoint;
  struct fuse* fuse = nullptr;
  std::thread loop;

  std::mutex mutex;
  // Cleared by cut_power; CRASH_FS_GUARD fails every guarded operation with EIO while it is false.
  bool powered = true;
  unsigned generation = 1;
  // Ids start at 1, so adopt_new can return 0 for a name it could not stat.
  std::uint64_t next_id = 1;
  std::uint64_t root = 0;
  std::unordered_map<std::uint64_t, Node> nodes;  // id → durable state
  std::unordered_map<ino_t, std::uint64_t> ids;   // backing inode → id of what lives there

  // FUSE paths begin with "/", so appending yields a path inside the backing folder.
  std::string real(const char* path) const { return backing.string() + path; }

  static Node::Kind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return Node::Kind::kFolder;
    if (S_ISLNK(mode)) return Node::Kind::kLink;
    return Node::Kind::kFile;
  }

  // A new file, folder or link just created at `real_path`: nothing of it is durable yet.
  std::uint64_t adopt_new(const std::string& real_path) {
    struct stat info {};
    if (::lstat(real_path.c_str(), &info) != 0) return 0;
    // The node starts with no entries and no data, so nothing of it survives a cut until its own
    // fsync and its parent's fsyncdir; a link's target is kept at once.
    const std::uint64_t id = next_id++;
    Node node;
    node.kind = kind_of(info.st_mode);
    node.mode = info.st_mode & 07777;
    if (node.kind == Node::Kind::kLink) {
      char target[PATH_MAX];
      ssize_t length = ::readlink(real_path.c_str(), target, sizeof target);
      if (length > 0) node.content.assign(target, static_cast<std::size_t>(length));
    }
    nodes[id] = std::move(node);
    // Overwrites any older mapping, so an inode number the backing filesystem reuses now points to
    // the new node.
    ids[info.st_ino] = id;
    return id;
  }

  // Looks the node up by backing inode; an unknown inode gets an empty node holding only its kind.
  std::uint64_t id_of(const struct stat& info) {
    auto found = ids.find(info.st_ino);
    if (found != ids.end()) return found->second;
    // Not created through the mount (cannot happen while the backing folder is private).
    const std::uint64_t id = next_id++;
    nodes[id].kind = kind_of(info.st_mode);
    ids[info.st_ino] = id;
    return id;
  }

  // Everything below `real_path` as it stands counts as durable (the tree found at mount).
  std::uint64_t adopt_durable(const std::string& real_path) {
    struct stat info {};
    // Any entry that cannot be stat'ed or read throws, so the constructor fails instead of
    // mounting.
    if (::lstat(real_path.c_str(), &info) != 0) throw std::runtime_error("crash fs: cannot scan");
    auto known = ids.find(info.st_ino);
    if (known != ids.end()) return known->second;  // a second link to a file seen before
    const std::uint64_t id = next_id++;
    ids[info.st_ino] = id;
    Node node;
    node.kind = kind_of(info.st_mode);
    node.mode = info.st_mode & 07777;
    if (node.kind == Node::Kind::kFolder) {
      for (const auto& entry : fs::directory_iterator(real_path)) {
        node.entries[entry.path().filename().string()] = adopt_durable(entry.path().string());
      }
    } else if (node.kind == Node::Kind::kLink) {
      node.content = fs::read_symlink(real_path).string();
    } else {
      int fd = ::open(real_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("crash fs: cannot scan " + real_path);
      node.content = read_all(fd);
      ::close(fd);
    }
    nodes[id] = std::move(node);
    return id;
  }

  // The durable content of a file plus, with `random`, a random part of its unsynced writes:
  // each 4 KiB-aligned piece of each write, and each change of size, survives or not.
  std::string survivor(const Node& node, std::mt19937* random, Survivors& report) const {
    std::string content = node.content;
    // With no random source, or nothing pending, only the synced content comes back.
    if (random == nullptr || node.pending.empty()) return content;
    // Changes are applied in their recorded order, so a later kept piece overwrites an earlier one
    // at the same place.
    for (const Pending& change : node.pending) {
      if (change.truncate) {
        // A kept truncation shrinks the content, or pads it with zero bytes up to the recorded
        // size.
        if ((*random)() % 2 == 0) content.resize(change.offset);
        continue;
      }
      std::uint64_t at = change.offset;
      const std::uint64_t end = change.offset + change.bytes.size();
      while (at < end) {
        // The piece ends at the next page boundary or at the end of the write, whichever comes
        // first: at=4000 with end=4200 gives min(4200, 4096)=4096.
        const std::uint64_t piece_end = std::min(end, (at / kPage + 1) * kPage);
        if ((*random)() % 2 == 0) {
          // Growing to piece_end first keeps at inside the string, with zero bytes filling any gap
          // before the piece.
          if (content.size() < piece_end) content.resize(piece_end, '\0');
          content.replace(at, piece_end - at, change.bytes, at - change.offset, piece_end - at);
          ++report.torn_pieces;
        }
        at = piece_end;
      }
    }
    return content;
  }

  // Empties the backing folder but keeps the folder itself, which power_on then refills.
  void clear_backing() {
    for (const auto& entry : fs::directory_iterator(backing)) fs::remove_all(entry.path());
  }

  // Writes the durable tree of folder `id` into `real_path` (which exists).
  void restore_folder(std::uint64_t id, const fs::path& real_path, std::mt19937* random,
                      std::map<std::uint64_t, fs::path>& placed, Survivors& report,
                      std::unordered_map<ino_t, std::uint64_t>& new_ids) {
    // Entries are walked in name order; placed maps each node already written to the first path it
    // got.
    Node& folder = nodes.at(id);
    for (auto it = folder.entries.begin(); it != folder.entries.end();) {
      const auto& [name, child_id] = *it;
      const fs::path target = real_path / name;
      Node& child = nodes.at(child_id);
      auto seen = placed.find(child_id);
      if (seen != placed.end()) {
        if (child.kind == Node::Kind::kFolder) {
          // A folder renamed between two synced parents survives in the first place only.
          it = folder.entries.erase(it);
          continue;
        }
        // A file or link met again under another name becomes a hard link to its first path, so
        // the names still share one node.
        if (::link(seen->second.c_str(), target.c_str()) != 0) {
          throw std::runtime_error("crash fs: cannot restore a link");
        }
        ++it;
        continue;
      }
      placed[child_id] = target;
      if (child.kind == Node::Kind::kFolder) {
        // Created with owner access added so its children can be written, then given its recorded
        // mode once they are.
        if (::mkdir(target.c_str(), child.mode | 0700) != 0) {
          throw std::runtime_error("crash fs: cannot restore a folder");
        }
        restore_folder(child_id, target, random, placed, report, new_ids);
        ::chmod(target.c_str(), child.mode);
      } else if (child.kind == Node::Kind::kLink) {
        if (::symlink(child.content.c_str(), target.c_str()) != 0) {
          throw std::runtime_error("crash fs: cannot restore a link");
        }
      } else {
        // The surviving content becomes the new synced content and the queue is emptied, so a
        // second cut loses nothing more of this file.
        const std::string content = survivor(child, random, report);
        // Counts files that had unsynced changes, whether or not any piece of them survived.
        if (!child.pending.empty()) ++report.rolled_back;
        child.content = content;
        child.pending.clear();
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("crash fs: cannot restore a file");
        write_all(fd, content);
        ::fchmod(fd, child.mode);
        ::close(fd);
        ++report.files;
      }
      struct stat info {};
      // Recreation gives each name a new backing inode, which new_ids maps back to the same node.
      if (::lstat(target.c_str(), &info) == 0) new_ids[info.st_ino] = child_id;
      ++it;
    }
  }

  // Names in the live tree under folder `id` that the durable one does not have, or that
  // stand for something else there.
  std::size_t unsynced_entries(std::uint64_t id, const fs::path& real_path,
                               std::set<std::uint64_t>& visited) {
    // Each folder is counted once, even if reached twice.
    if (!visited.insert(id).second) return 0;
    std::size_t count = 0;
    std::map<std::string, std::uint64_t> live;
    std::error_code ec;
    // A folder that cannot be listed counts as empty instead of throwing.
    for (fs::directory_iterator it(real_path, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat info {};
      if (::lstat(it->path().c_str(), &info) != 0) continue;
      live[it->path().filename().string()] = id_of(info);
    }
    const Node& folder = nodes.at(id);
    for (const auto& [name, child] : live) {
      auto durable = folder.entries.find(name);
      // Live {a→5, b→7} against durable {a→5, c→9} counts b here and c in the last loop, giving 2.
      if (durable == folder.entries.end() || durable->second != child) ++count;
      // A live subfolder missing from the durable model has no entries, so every name in it
      // counts.
      if (nodes.at(child).kind == Node::Kind::kFolder) {
        count += unsynced_entries(child, real_path / name, visited);
      }
    }
    for (const auto& [name, child] : folder.entries) count += live.contains(name) ? 0 : 1;
    return count;
  }
};

namespace {

// private_data is the State given to fuse_new and handed back by op_init.
CrashFs::State& state() { return *static_cast<CrashFs::State*>(fuse_get_context()->private_data); }

// fh holds the Handle that open_handle or op_opendir allocated; calls by path alone come with a
// null fi.
Handle* handle_of(struct fuse_file_info* fi) {
  return fi == nullptr ? nullptr : reinterpret_cast<Handle*>(fi->fh);
}

// Every operation but closing holds the lock and fails once the power is gone; a handle
// opened before a cut belongs to a tree that no longer exists.
#define CRASH_FS_GUARD(s)          \
  std::lock_guard lock((s).mutex); \
  if (!(s).powered) return -EIO

// A null handle passes, for calls by path; any other must date from the current generation.
int valid(CrashFs::State& s, Handle* handle) {
  return handle == nullptr || handle->generation == s.generation ? 0 : -EIO;
}

// Turns a libc -1 into FUSE's negative errno; any other value becomes 0.
int result(int value) { return value < 0 ? -errno : 0; }

void* op_init(struct fuse_conn_info*, struct fuse_config* config) {
  config->use_ino = 0;
  // Calls on an open handle may come without a path; read, write and both fsyncs use only the
  // handle.
  config->nullpath_ok = 1;
  config->hard_remove = 1;  // no ".fuse_hidden" files: an unlinked name is gone at once
  config->direct_io = 1;    // no page cache that would outlive a cut
  config->kernel_cache = 0;
  // Zero timeouts make the kernel ask each time, so names and attributes cached before power_on
  // are not reused.
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

int op_getattr(const char* path, struct stat* info, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (Handle* handle = handle_of(fi)) {
    if (int error = valid(s, handle)) return error;
    return result(::fstat(handle->fd, info));
  }
  return result(::lstat(s.real(path).c_str(), info));
}

int op_access(const char* path, int mask) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  return result(::faccessat(AT_FDCWD, s.real(path).c_str(), mask, AT_EACCESS));
}

int op_readlink(const char* path, char* buffer, size_t size) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  // One byte is held back for the terminator; a longer target is cut to size-1 bytes.
  ssize_t length = ::readlink(s.real(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int op_mknod(const char* path, mode_t mode, dev_t device) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (::mknod(s.real(path).c_str(), mode, device) != 0) return -errno;
  // The name only survives a cut once the parent's fsyncdir records it; the same holds for mkdir
  // and symlink.
  s.adopt_new(s.real(path));
  return 0;
}

int op_mkdir(const char* path, mode_t mode) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (::mkdir(s.real(path).c_str(), mode) != 0) return -errno;
  s.adopt_new(s.real(path));
  return 0;
}

int op_symlink(const char* target, const char* path) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (::symlink(target, s.real(path).c_str()) != 0) return -errno;
  s.adopt_new(s.real(path));
  return 0;
}

int op_unlink(const char* path) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  // Removals, renames and links change only the backing tree; the model learns of them at the next
  // fsyncdir of the folder concerned.
  return result(::unlink(s.real(path).c_str()));
}

int op_rmdir(const char* path) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  return result(::rmdir(s.real(path).c_str()));
}

int op_rename(const char* from, const char* to, unsigned int flags) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  return result(::renameat2(AT_FDCWD, s.real(from).c_str(), AT_FDCWD, s.real(to).c_str(), flags));
}

int op_link(const char* from, const char* to) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  // A hard link shares the backing inode, so id_of maps both names to one node.
  return result(::link(s.real(from).c_str(), s.real(to).c_str()));
}

int op_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (Handle* handle = handle_of(fi)) return result(::fchmod(handle->fd, mode));
  // The model takes a file's mode only at its fsync.
  return result(::chmod(s.real(path).c_str(), mode));
}

int op_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (Handle* handle = handle_of(fi)) return result(::fchown(handle->fd, uid, gid));
  return result(::lchown(s.real(path).c_str(), uid, gid));
}

void record_truncate(CrashFs::State& s, std::uint64_t id, off_t size) {
  // nodes[id] creates the node if the model lacks it.
  s.nodes[id].pending.push_back(
      {.truncate = true, .offset = static_cast<std::uint64_t>(size), .bytes = {}});
}

int op_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (Handle* handle = handle_of(fi)) {
    if (int error = valid(s, handle)) return error;
    if (::ftruncate(handle->fd, size) != 0) return -errno;
    record_truncate(s, handle->id, size);
    return 0;
  }
  const std::string real = s.real(path);
  struct stat info {};
  // The inode is read after truncating to find the node the change belongs to.
  if (::truncate(real.c_str(), size) != 0 || ::lstat(real.c_str(), &info) != 0) return -errno;
  record_truncate(s, s.id_of(info), size);
  return 0;
}

int op_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  if (Handle* handle = handle_of(fi)) return result(::futimens(handle->fd, times));
  return result(::utimensat(AT_FDCWD, s.real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

// Opens the backing file; the kernel gives the offsets of writes, so O_APPEND is left out,
// and a file opened for writing only is opened for reading too, so that fsync can read it.
int open_handle(CrashFs::State& s, const char* path, int flags, mode_t mode,
                struct fuse_file_info* fi, bool creating) {
  const std::string real = s.real(path);
  if ((flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
  struct stat before {};
  // Checked before open, so a create that finds the file already there adds no new node.
  const bool existed = ::lstat(real.c_str(), &before) == 0;
  int fd = ::open(real.c_str(), (flags & ~O_APPEND) | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  struct stat info {};
  ::fstat(fd, &info);
  std::uint64_t id = creating && !existed ? s.adopt_new(real) : s.id_of(info);
  // A truncation on open is queued like any other, so a cut may bring the old data back.
  if ((flags & O_TRUNC) != 0 && existed) record_truncate(s, id, 0);
  // Freed by op_release.
  fi->fh = reinterpret_cast<std::uint64_t>(new Handle{fd, id, s.generation});
  return 0;
}

int op_open(const char* path, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  return open_handle(s, path, fi->flags, 0, fi, false);
}

int op_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  return open_handle(s, path, fi->flags | O_CREAT, mode, fi, true);
}

int op_read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  Handle* handle = handle_of(fi);
  if (int error = valid(s, handle)) return error;
  ssize_t got = ::pread(handle->fd, buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int op_write(const char*, const char* buffer, size_t size, off_t offset,
             struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  Handle* handle = handle_of(fi);
  if (int error = valid(s, handle)) return error;
  ssize_t put = ::pwrite(handle->fd, buffer, size, offset);
  if (put < 0) return -errno;
  // Records only the bytes pwrite took, at the offset the kernel gave.
  s.nodes[handle->id].pending.push_back(
      {.offset = static_cast<std::uint64_t>(offset),
       .bytes = std::string(buffer, static_cast<std::size_t>(put))});
  return static_cast<int>(put);
}

int op_statfs(const char*, struct statvfs* info) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  return result(::statvfs(s.backing.c_str(), info));
}

// Not guarded, so handles can be closed after a cut and from older generations.
int op_release(const char*, struct fuse_file_info* fi) {
  Handle* handle = handle_of(fi);
  ::close(handle->fd);
  delete handle;
  return 0;
}

// The file's data as it stands becomes what the disk holds of it.
int op_fsync(const char*, int, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  Handle* handle = handle_of(fi);
  if (int error = valid(s, handle)) return error;
  Node& node = s.nodes[handle->id];
  // The full current data replaces the synced copy and the queue is dropped; the file's name still
  // needs its parent's fsyncdir to survive.
  node.content = read_all(handle->fd);
  node.pending.clear();
  struct stat info {};
  if (::fstat(handle->fd, &info) == 0) node.mode = info.st_mode & 07777;
  return 0;
}

int op_opendir(const char* path, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  int fd = ::open(s.real(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  struct stat info {};
  ::fstat(fd, &info);
  fi->fh = reinterpret_cast<std::uint64_t>(new Handle{fd, s.id_of(info), s.generation});
  return 0;
}

int op_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info* fi,
               enum fuse_readdir_flags) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  Handle* handle = handle_of(fi);
  if (int error = valid(s, handle)) return error;
  // A duplicate, because closedir closes its descriptor and the handle's own must stay open.
  int fd = ::dup(handle->fd);
  DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
  if (folder == nullptr) {
    if (fd >= 0) ::close(fd);
    return -EIO;
  }
  ::rewinddir(folder);
  while (struct dirent* entry = ::readdir(folder)) {
    struct stat info {};
    info.st_ino = entry->d_ino;
    // Shifting d_type by 12 gives the file type bits: DT_DIR, 4, becomes 040000, S_IFDIR.
    info.st_mode = static_cast<mode_t>(entry->d_type) << 12;
    if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(folder);
  return 0;
}

int op_releasedir(const char*, struct fuse_file_info* fi) {
  Handle* handle = handle_of(fi);
  ::close(handle->fd);
  delete handle;
  return 0;
}

// The folder's names as they stand become what the disk holds of it; what they point to keeps
// its own durable state (a new file's data is still only what its own fsync made durable).
int op_fsyncdir(const char*, int, struct fuse_file_info* fi) {
  auto& s = state();
  CRASH_FS_GUARD(s);
  Handle* handle = handle_of(fi);
  if (int error = valid(s, handle)) return error;
  int fd = ::dup(handle->fd);
  DIR* folder = fd < 0 ? nullptr : ::fdopendir(fd);
  if (folder == nullptr) {
    if (fd >= 0) ::close(fd);
    return -EIO;
  }
  ::rewinddir(folder);
  std::map<std::string, std::uint64_t> entries;
  while (struct dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Stats relative to the folder's descriptor without following links, so a link maps to its own
    // node.
    if (::fstatat(handle->fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries[name] = s.id_of(info);
  }
  ::closedir(folder);
  // Replaces the old map whole, so names removed since the last fsyncdir no longer survive a cut.
  s.nodes[handle->id].entries = std::move(entries);
  return 0;
}

// Refused, so file data changes only through write and truncate, both of which queue Pending
// changes.
int op_fallocate(const char*, int, off_t, off_t, struct fuse_file_info*) { return -EOPNOTSUPP; }

struct fuse_operations operations() {
  struct fuse_operations ops {};
  ops.init = op_init;
  ops.getattr = op_getattr;
  ops.access = op_access;
  ops.readlink = op_readlink;
  ops.mknod = op_mknod;
  ops.mkdir = op_mkdir;
  ops.symlink = op_symlink;
  ops.unlink = op_unlink;
  ops.rmdir = op_rmdir;
  ops.rename = op_rename;
  ops.link = op_link;
  ops.chmod = op_chmod;
  ops.chown = op_chown;
  ops.truncate = op_truncate;
  ops.utimens = op_utimens;
  ops.open = op_open;
  ops.create = op_create;
  ops.read = op_read;
  ops.write = op_write;
  ops.statfs = op_statfs;
  ops.release = op_release;
  ops.fsync = op_fsync;
  ops.opendir = op_opendir;
  ops.readdir = op_readdir;
  ops.releasedir = op_releasedir;
  ops.fsyncdir = op_fsyncdir;
  ops.fallocate = op_fallocate;
  return ops;
}

}  // namespace

// Throws Unavailable when /dev/fuse cannot be opened for reading and writing, fuse_new fails or
// mounting fails.
CrashFs::CrashFs(const fs::path& backing, const fs::path& mountpoint)
    : state_(std::make_unique<State>()) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    throw Unavailable(std::string("FUSE unavailable: /dev/fuse: ") + std::strerror(errno));
  }
  State& s = *state_;
  s.backing = fs::canonical(backing);
  s.mountpoint = fs::canonical(mountpoint);
  // Scanned before mounting, so the model starts out equal to the backing tree.
  s.root = s.adopt_durable(s.backing.string());

  static const struct fuse_operations ops = operations();
  struct fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  fuse_opt_add_arg(&args, "velumo-crash-fs");
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(&args, "fsname=velumo-crash-fs,subtype=crashfs");
  // &s becomes the private_data that state() reads in every callback.
  s.fuse = fuse_new(&args, &ops, sizeof ops, &s);
  fuse_opt_free_args(&args);
  if (s.fuse == nullptr) throw Unavailable("FUSE unavailable: fuse_new failed");
  if (fuse_mount(s.fuse, s.mountpoint.c_str()) != 0) {
    fuse_destroy(s.fuse);
    s.fuse = nullptr;
    throw Unavailable("FUSE unavailable: cannot mount " + s.mountpoint.string() +
                      " (no permission, or no fusermount3)");
  }
  // The multithreaded loop may run callbacks on several threads at once; the mutex serializes
  // them.
  s.loop = std::thread([&s] { fuse_loop_mt(s.fuse, 0); });
}

CrashFs::~CrashFs() {
  State& s = *state_;
  if (s.fuse == nullptr) return;
  // Stops and unmounts before joining the loop thread, and destroys the fuse object only after the
  // loop has returned.
  fuse_exit(s.fuse);
  fuse_unmount(s.fuse);
  if (s.loop.joinable()) s.loop.join();
  fuse_destroy(s.fuse);
}

const fs::path& CrashFs::mountpoint() const { return state_->mountpoint; }

void CrashFs::cut_power() {
  // Taking the lock waits for any operation in progress; the backing files keep what they hold
  // until power_on.
  std::lock_guard lock(state_->mutex);
  state_->powered = false;
}

CrashFs::Survivors CrashFs::power_on(std::optional<std::uint32_t> torn_seed) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  Survivors report;
  std::set<std::uint64_t> visited;
  // Counted on the live tree, before clear_backing removes it.
  report.forgotten_entries = s.unsynced_entries(s.root, s.backing, visited);

  std::optional<std::mt19937> random;
  // Without a seed no unsynced change survives; with one, the same seed and model tear the same
  // way.
  if (torn_seed) random.emplace(*torn_seed);
  s.clear_backing();
  std::map<std::uint64_t, fs::path> placed;
  std::unordered_map<ino_t, std::uint64_t> new_ids;
  // The root is placed first, so no entry can recreate or hard-link it.
  placed[s.root] = s.backing;
  struct stat info {};
  ::lstat(s.backing.c_str(), &info);
  new_ids[info.st_ino] = s.root;
  s.restore_folder(s.root, s.backing, random ? &*random : nullptr, placed, report, new_ids);

  // What did not survive is gone for good.
  for (auto it = s.nodes.begin(); it != s.nodes.end();) {
    // Nodes no folder placed are dropped from the model for good.
    it = placed.contains(it->first) ? std::next(it) : s.nodes.erase(it);
  }
  for (auto& [id, node] : s.nodes) node.pending.clear();
  // The old inode map refers to files clear_backing removed.
  s.ids = std::move(new_ids);
  // Handles opened before the cut now fail valid() with EIO.
  ++s.generation;
  s.powered = true;
  return report;
}

}  // namespace velumo::reliability
