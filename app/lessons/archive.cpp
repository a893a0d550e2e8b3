#include "app/lessons/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "app/lessons/lesson_store.h"
#include "lib/files/files.h"

namespace velumo::lessons {

namespace fs = std::filesystem;

std::string stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<microseconds>(when.time_since_epoch());
  const auto whole = floor<seconds>(since_epoch);
  const std::time_t seconds_value = static_cast<std::time_t>(whole.count());
  std::tm local{};
  localtime_r(&seconds_value, &local);
  char date[32];
  const std::size_t written = std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
  char result[48];
  std::snprintf(result, sizeof result, "%.*s-%06lld", static_cast<int>(written), date,
                static_cast<long long>((since_epoch - whole).count()));
  return result;
}

fs::path make_archive_folder(const fs::path& archives_dir, std::string_view prefix,
                             const Clock& clock) {
  files::create_folders(archives_dir);
  // Two writers (threads of this process, or another process on the same folder) may archive
  // within one tick of the clock, which is coarser than a microsecond on some machines. The
  // one that finds the name taken waits for the clock to move on and takes the next stamp; a
  // clock that stays on a taken stamp for a whole second ends the act with an error.
  const auto patience = std::chrono::seconds(1);
  fs::path taken;
  auto waiting_since = std::chrono::steady_clock::now();
  for (;;) {
    const fs::path folder = archives_dir / (std::string(prefix) + stamp(clock()));
    if (folder == taken) {
      if (std::chrono::steady_clock::now() - waiting_since > patience) break;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    if (::mkdir(folder.c_str(), 0777) == 0) {
      // Until its name is durable, whatever is archived in the folder would vanish with it at
      // a power cut, while the act that archived it goes on as if it were kept.
      files::sync_folder(archives_dir);
      return folder;
    }
    const std::error_code error(errno, std::generic_category());
    if (error != std::errc::file_exists) {
      throw fs::filesystem_error("création du dossier d’archives impossible", folder, error);
    }
    taken = folder;
    waiting_since = std::chrono::steady_clock::now();
  }
  throw fs::filesystem_error("création du dossier d’archives impossible", taken,
                             std::make_error_code(std::errc::file_exists));
}

namespace {

fs::path folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Makes a move durable: the destination's folder first, so that a power cut between the two
// syncs leaves the entry in both places rather than in neither.
void sync_move(const fs::path& from, const fs::path& to) {
  files::sync_folder(folder_of(to));
  files::sync_folder(folder_of(from));
}

// Flushes a copied file, link or folder tree to the disk before its source is removed.
void sync_copy(const fs::path& to) {
  const auto sync = [](const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  };
  if (fs::is_directory(fs::symlink_status(to))) {
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
      if (entry.is_symlink()) continue;
      sync(entry.path(), entry.is_directory() ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    }
    sync(to, O_RDONLY | O_DIRECTORY);
  } else if (!fs::is_symlink(fs::symlink_status(to))) {
    sync(to, O_RDONLY);
  }
}

}  // namespace

void move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) {
    sync_move(from, to);
    return;
  }
  if (ec != std::errc::cross_device_link) {
    throw fs::filesystem_error("déplacement impossible", from, to, ec);
  }
  const fs::file_status status = fs::symlink_status(from);
  try {
    if (fs::is_symlink(status)) {
      fs::copy_symlink(from, to);
    } else if (fs::is_directory(status)) {
      fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else {
      fs::copy_file(from, to);
    }
    sync_copy(to);
    files::sync_folder(folder_of(to));
  } catch (...) {
    // The source is intact; an incomplete copy would only mislead whoever looks for it.
    std::error_code ignored;
    fs::remove_all(to, ignored);
    throw;
  }
  fs::remove_all(from);
  files::sync_folder(folder_of(from));
}

std::mutex& file_guard(const fs::path& path) {
  static std::array<std::mutex, 64> guards;
  std::error_code ec;
  fs::path key = fs::weakly_canonical(path, ec);
  if (ec) key = path.lexically_normal();
  return guards[std::hash<std::string>{}(key.native()) % guards.size()];
}

}  // namespace velumo::lessons
