/*
 * Derives the three data folders from one root and chooses which root a caller sees: the data
 * location's folder when one is set and known, else the startup folders, which are replaced whole
 * under a mutex.
 */
#include "app/web/config.h"

#include "app/common/data_layout.h"
#include "app/location/data_location.h"

namespace velumo::web {

DataFolders DataFolders::under(const std::filesystem::path& root) {
  return DataFolders{root, layout::lessons_dir(root), layout::exports_dir(root)};
}

Config::Config(const std::filesystem::path& root, std::filesystem::path schema_path)
    : startup_folders_(std::make_shared<const DataFolders>(DataFolders::under(root))),
      schema_path_(std::move(schema_path)) {}

DataFolders Config::folders() const {
  if (const location::DataLocation* location = data_location()) {
    // One read of the location's root: the three paths derive from the same folder.
    if (std::optional<std::filesystem::path> root = location->root()) {
      return DataFolders::under(*root);
    }
  }
  // Only the pointer is copied under the lock; the folders are copied outside it, and a concurrent
  // switch_root replaces the pointer without touching this snapshot.
  std::shared_ptr<const DataFolders> current;
  {
    const threads::MutexLock lock(mutex_);
    current = startup_folders_;
  }
  return *current;
}

void Config::switch_root(const std::filesystem::path& root) {
  // The new folders are built before the lock is taken, so the locked step is only the pointer
  // swap.
  auto next = std::make_shared<const DataFolders>(DataFolders::under(root));
  const threads::MutexLock lock(mutex_);
  startup_folders_ = std::move(next);
}

}  // namespace velumo::web
