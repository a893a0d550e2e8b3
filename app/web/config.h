#pragma once
// The configuration keys that every route handler reads: ROOT, LESSONS_DIR and EXPORTS_DIR
// (the data root and its two folders), SCHEMA_PATH (the lesson schema in the resource folder),
// DATA_LOCATION (the remembered data folder, set by the desktop launcher only) and NATIVE_APP
// (true inside the desktop window).
//
// ROOT has one owner at a time: the data location's folder whenever DATA_LOCATION is set and
// knows one, so that a switch of the location is what the next request reads; the startup
// folder given to the constructor (or `switch_root`) otherwise.
//
// Thread-safety: every member may be called from any thread. A data-folder switch changes
// ROOT, LESSONS_DIR and EXPORTS_DIR together while other requests read them, so a handler that
// needs more than one of them takes one `folders()` snapshot and works from it.

#include <atomic>
#include <filesystem>
#include <memory>

#include "lib/threads/mutex.h"

namespace velumo::location {
class DataLocation;
}

namespace velumo::web {

// ROOT, LESSONS_DIR and EXPORTS_DIR as one value.
struct DataFolders {
  std::filesystem::path root;
  std::filesystem::path lessons_dir;
  std::filesystem::path exports_dir;

  // `root` with "lessons" and "exports" appended; the path is used as given (not made
  // absolute).
  static DataFolders under(const std::filesystem::path& root);
};

class Config {
 public:
  Config(const std::filesystem::path& root, std::filesystem::path schema_path);

  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  // A consistent snapshot of the three data folders: under the data location's folder when
  // DATA_LOCATION is set and has one, else under the startup folder.
  DataFolders folders() const;
  std::filesystem::path root() const { return folders().root; }
  std::filesystem::path lessons_dir() const { return folders().lessons_dir; }
  std::filesystem::path exports_dir() const { return folders().exports_dir; }

  // Moves the startup folder to `root`, and LESSONS_DIR and EXPORTS_DIR with it, in one step;
  // hidden while DATA_LOCATION has a folder. Creates nothing: the caller has prepared it.
  void switch_root(const std::filesystem::path& root);

  // SCHEMA_PATH: never changes.
  const std::filesystem::path& schema_path() const { return schema_path_; }

  // DATA_LOCATION: the launcher's object, or nullptr when the application runs without the
  // launcher (self-test, tests). Not owned; it must outlive the application.
  location::DataLocation* data_location() const { return data_location_.load(); }
  void set_data_location(location::DataLocation* location) { data_location_.store(location); }

  // NATIVE_APP: false unless the launcher sets it.
  bool native_app() const { return native_app_.load(); }
  void set_native_app(bool native) { native_app_.store(native); }

 private:
  mutable threads::Mutex mutex_;
  std::shared_ptr<const DataFolders> startup_folders_ GUARDED_BY(mutex_);
  const std::filesystem::path schema_path_;
  std::atomic<location::DataLocation*> data_location_{nullptr};
  std::atomic<bool> native_app_{false};
};

}  // namespace velumo::web
