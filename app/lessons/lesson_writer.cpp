// Creating, replacing and archiving lesson files. No lock guards the lessons folder against
// other machines: exclusive creation, the revision test and the re-check before the atomic
// rename keep concurrent writers from losing each other's work.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "app/common/errors.h"
#include "app/lessons/archive.h"
#include "app/lessons/fields.h"
#include "app/lessons/lesson_store.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"

namespace velumo::lessons {
namespace {

namespace fs = std::filesystem;

// Something is at `path` (a failure to find out counts as something, so that the caller
// reports its original error).
bool something_at(const fs::path& path) {
  std::error_code ec;  // also set for a missing entry, whose type then says so
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The file was missing when it was opened or moved: another writer took it away. What stands
// at its name a moment later (a sync client puts files back under the same name) is that
// writer's file, not the one this act was about. Any other failure counts as missing only
// when nothing is there any more.
bool vanished(const std::system_error& error, const fs::path& path) {
  return error.code() == std::errc::no_such_file_or_directory || !something_at(path);
}

const fs::path& require_archives(const std::optional<fs::path>& archives_dir) {
  // An empty path would put archive folders in the process's working folder.
  if (!archives_dir || archives_dir->empty()) {
    throw InvalidInput(std::string(MISSING_ARCHIVES_MESSAGE));
  }
  return *archives_dir;
}

// An exclusive flock on the lessons folder, held from the re-check to the end of the rename.
// The in-process mutex cannot see a second Velumo on the same data folder: without this, both
// could pass their re-check on the same version and the first rename would be overwritten by
// the second while no archive holds it. Folders where flock is refused (some network file
// systems) fall back to the mutex alone; other machines are beyond any local lock anyway.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  void lock(const fs::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }

 private:
  int fd_ = -1;
};

// Another writer (a second Velumo, a sync client) may remove the file between the listing
// and the move: it is then no longer ours to archive. False in that case.
bool move_unless_gone(const fs::path& from, const fs::path& to) {
  try {
    move_entry(from, to);
    return true;
  } catch (const fs::filesystem_error& error) {
    if (vanished(error, from)) return false;
    throw;
  }
}

// An archive folder that received nothing would only puzzle whoever looks for a lesson.
void remove_if_empty(const fs::path& folder) {
  std::error_code ignored;
  if (fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
}

}  // namespace

std::pair<std::string, std::string> LessonStore::save(
    const Lesson& data, const std::optional<std::string>& current_slug,
    const std::optional<std::string>& expected_revision,
    const std::optional<std::filesystem::path>& archives_dir) const {
  validate(data);
  const std::string content = dump(data);

  if (!current_slug) {
    const std::string base = slugify(GeneralSection::of_lesson(data).title.text());
    std::string candidate = base;
    for (unsigned long long counter = 2;; ++counter) {
      if (files::create_exclusive(path_for(candidate), content)) {
        return {std::move(candidate), crypto::sha256_hex(content)};
      }
      candidate = base + "-" + std::to_string(counter);
    }
  }

  const std::string& slug = *current_slug;
  const fs::path path = path_for(slug);
  std::string previous;
  try {
    previous = files::read_file(path);
  } catch (const std::system_error& error) {
    if (vanished(error, path)) throw RevisionConflict(std::string(GONE_MESSAGE));
    throw;
  }
  std::string previous_revision = crypto::sha256_hex(previous);
  if (!expected_revision || expected_revision->empty() || *expected_revision != previous_revision) {
    throw RevisionConflict(std::string(CHANGED_ELSEWHERE_MESSAGE));
  }
  if (content == previous) return {slug, std::move(previous_revision)};

  const fs::path folder = make_archive_folder(require_archives(archives_dir), "modification-");
  const fs::path copy = folder / path.filename();
  if (!files::create_exclusive(copy, previous)) {
    throw fs::filesystem_error("copie d’archive impossible", copy,
                               std::make_error_code(std::errc::file_exists));
  }

  // Held from the re-check to the end of the rename: another thread of this process that
  // read the same version then finds the new bytes at its own re-check, instead of renaming
  // over a version that no archive holds.
  std::unique_lock guard(file_guard(path), std::defer_lock);
  FolderLock folder_lock;
  files::atomic_replace(path, content, [&] {
    guard.lock();
    folder_lock.lock(path.parent_path());
    std::string current;
    try {
      current = files::read_file(path);
    } catch (const std::system_error& error) {
      if (vanished(error, path)) throw RevisionConflict(std::string(GONE_MESSAGE));
      throw;
    }
    if (current != previous) throw RevisionConflict(std::string(CHANGED_DURING_SAVE_MESSAGE));
  });
  return {slug, crypto::sha256_hex(content)};
}

std::filesystem::path LessonStore::archive_lesson(std::string_view slug,
                                                  const std::filesystem::path& archives_dir) const {
  const fs::path source = path_for(slug);
  if (!something_at(source)) throw NotFound(std::string(slug));
  const fs::path folder = make_archive_folder(require_archives(archives_dir), "suppression-");
  fs::path destination = folder / source.filename();
  std::lock_guard guard(file_guard(source));
  if (!move_unless_gone(source, destination)) {
    remove_if_empty(folder);
    throw NotFound(std::string(slug));
  }
  return destination;
}

std::pair<std::filesystem::path, std::size_t> LessonStore::archive_sequence(
    std::string_view sequence, const std::filesystem::path& archives_dir) const {
  std::vector<std::string> slugs;
  for (LessonSummary& row : list()) {
    if (row.sequence == sequence) slugs.push_back(std::move(row.slug));
  }
  if (slugs.empty()) throw NotFound(std::string(sequence));
  // Every name is checked before the first move, so that a bad one leaves the sequence whole.
  std::vector<fs::path> sources;
  sources.reserve(slugs.size());
  for (const std::string& slug : slugs) sources.push_back(path_for(slug));

  const fs::path folder =
      make_archive_folder(require_archives(archives_dir), "suppression-sequence-");
  std::size_t moved = 0;
  for (const fs::path& source : sources) {
    std::lock_guard guard(file_guard(source));
    if (move_unless_gone(source, folder / source.filename())) ++moved;
  }
  if (moved == 0) {
    remove_if_empty(folder);
    throw NotFound(std::string(sequence));
  }
  return {folder, moved};
}

}  // namespace velumo::lessons
