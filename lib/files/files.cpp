#include "lib/files/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "lib/files/descriptor.h"

namespace fs = std::filesystem;

namespace files {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void fail(const char* what, const fs::path& a, const fs::path& b, int error) {
  throw fs::filesystem_error(what, a, b, std::error_code(error, std::generic_category()));
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes everything, then flushes it to the device. Returns 0 or the errno of the failure.
int write_all_and_sync(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return errno;
  return 0;
}

// A fresh random suffix for temporary names. Another process may pick the same folder at the
// same time, so a per-process counter alone is not enough; O_EXCL settles the rare collision.
std::string random_suffix() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    static std::atomic<std::uint64_t> counter{0};
    value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&value));
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// At most `limit` bytes of `name`, cut before a UTF-8 continuation byte so that the
// temporary file's name stays readable; the destination's own name may use up the whole
// limit of the file system, and the temporary name must still fit.
std::string shortened(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// Creates a new, uniquely named file "{stem}.{random}.tmp" in `folder`, by default readable
// and writable by its owner only. Returns its descriptor and sets `path`.
int create_temporary(const fs::path& folder, const std::string& stem, fs::path& path,
                     mode_t mode = 0600) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = folder / ("." + shortened(stem, 64) + "." + random_suffix() + ".tmp");
    int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) fail("cannot create temporary file", path, errno);
  }
  fail("cannot create temporary file", path, EEXIST);
}

fs::path folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

std::string read_file(const fs::path& path) {
  Descriptor fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (fd.get() < 0) fail("cannot open file", path, errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("cannot read file", path, errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

void atomic_replace(const fs::path& destination, std::string_view bytes) {
  detail::atomic_replace_checked(destination, bytes, nullptr);
}

namespace detail {

void atomic_replace_checked(const fs::path& destination, std::string_view bytes,
                            const std::function<void()>& recheck) {
  const fs::path folder = folder_of(destination);
  fs::path temporary;
  Descriptor fd(create_temporary(folder, destination.filename().string(), temporary));
  try {
    if (int error = write_all_and_sync(fd.get(), bytes)) {
      fail("cannot write temporary file", temporary, error);
    }
    if (int error = fd.close()) fail("cannot write temporary file", temporary, error);
    if (recheck) recheck();
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
      fail("cannot replace file", temporary, destination, errno);
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  sync_folder(folder);
}

}  // namespace detail

namespace {

// For file systems without hard links: the name exists (empty, then partly written) before
// the bytes are complete, so a reader or a crash can catch it half-written.
bool create_exclusive_in_place(const fs::path& path, std::string_view bytes) {
  Descriptor fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return false;
    fail("cannot create file", path, errno);
  }
  int error = write_all_and_sync(fd.get(), bytes);
  if (int close_error = fd.close(); error == 0) error = close_error;
  if (error != 0) {
    // A half-written file would later pass for a complete one.
    ::unlink(path.c_str());
    fail("cannot write file", path, error);
  }
  sync_folder(folder_of(path));
  return true;
}

}  // namespace

bool create_exclusive(const fs::path& path, std::string_view bytes) {
  // The bytes are complete and on disk before the name appears: link() publishes the file
  // atomically and fails if the name is taken, so readers in other processes and a crash at
  // any moment see either no file or the whole file.
  const fs::path folder = folder_of(path);
  fs::path temporary;
  Descriptor fd(create_temporary(folder, path.filename().string(), temporary, 0666));
  bool linked = false;
  try {
    if (int error = write_all_and_sync(fd.get(), bytes)) {
      fail("cannot write temporary file", temporary, error);
    }
    if (int error = fd.close()) fail("cannot write temporary file", temporary, error);
    if (::link(temporary.c_str(), path.c_str()) == 0) {
      linked = true;
    } else if (errno == EEXIST) {
      ::unlink(temporary.c_str());
      return false;
    } else if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) {
      fail("cannot create file", path, errno);
    }
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  ::unlink(temporary.c_str());
  if (!linked) return create_exclusive_in_place(path, bytes);
  sync_folder(folder);
  return true;
}

fs::path create_unique(const fs::path& folder, std::string_view base, std::string_view extension,
                       std::string_view bytes) {
  for (unsigned long counter = 1;; ++counter) {
    std::string name(base);
    if (counter > 1) name += "-" + std::to_string(counter);
    name += extension;
    fs::path path = folder / name;
    // A name already taken is passed over without writing and syncing a copy of the bytes
    // first; the exclusive creation still decides for a name that appears meanwhile.
    struct stat taken {};
    if (::lstat(path.c_str(), &taken) == 0) continue;
    if (create_exclusive(path, bytes)) return path;
  }
}

void sync_folder(const fs::path& folder) {
  // The change has already happened and is visible, so a folder that cannot be synced (some
  // file systems refuse fsync on folders) is not an error.
  int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void create_folders(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  const fs::path parent = folder_of(folder);
  if (parent != folder && folder.has_relative_path()) create_folders(parent);
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST && fs::is_directory(folder, ec)) return;  // made by another writer
    fail("cannot create folder", folder, errno);
  }
  sync_folder(parent);
}

fs::path make_temp_dir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail("cannot create temporary folder", pattern, errno);
  }
  return pattern;
}

void write_probe(const fs::path& folder) {
  int fd = open_retrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  // Kernels or file systems without anonymous files answer one of these; anything else
  // (no permission, read-only, missing folder) is the answer to the probe itself.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    fail("cannot create a file in folder", folder, errno);
  }
  fs::path probe;
  fd = create_temporary(folder, "probe", probe);
  int error = ::unlink(probe.c_str()) == 0 ? 0 : errno;
  ::close(fd);
  if (error != 0) fail("cannot remove probe file", probe, error);
}

}  // namespace files
