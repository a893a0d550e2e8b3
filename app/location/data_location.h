#pragma once
// Which folder holds the user's data, remembered across runs in "settings.json" inside a
// settings folder of its own, so that the data can live on a synced cloud folder or an
// external disk that is sometimes missing at start.
//
// Thread-safety: every member may be called from any thread. `root()` and `error()` return
// snapshots; `select` replaces both as whole values, and only once "settings.json" is in
// place, so a reader sees either the previous folder or the new one, never a mix.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/threads/mutex.h"

namespace velumo::location {

// Shown by the setup page when the remembered folder is not there (disk disconnected,
// cloud folder not synced, deleted, or a file in its place).
inline constexpr std::string_view kMissingFolderMessage =
    "Le dossier précédent est introuvable. Ouvrez kDrive ou OneDrive, reconnectez le disque, ou "
    "choisissez un dossier.";

// Shown by the setup page when the remembered folder exists but cannot be used, or when the
// settings file itself cannot be read or understood.
inline constexpr std::string_view kUnusableFolderMessage =
    "Le dossier précédent n’est pas accessible en écriture. Choisissez un autre dossier.";

class DataLocation {
 public:
  // Asks the user for a folder; returns its path as text, or nothing when the user cancels.
  // Runs in the thread that called `choose_and_switch` and may block until the user answers.
  using Chooser = std::function<std::optional<std::string>()>;

  // The settings folder is `settings_dir` when given and not empty, else the environment
  // variable VELUMO_SETTINGS_DIR when set and not empty, else $XDG_CONFIG_HOME/velumo, else
  // ~/.config/velumo. Loads the remembered folder at once: VELUMO_DATA_DIR when set and not
  // empty, else the member "data_directory" of "settings.json". Never throws for a missing or
  // unusable folder or a bad settings file: `root()` is then empty and `error()` says why
  // (empty on a first start). Creates nothing except the three sub-folders of a usable root.
  explicit DataLocation(std::optional<std::filesystem::path> settings_dir = std::nullopt,
                        Chooser chooser = nullptr);

  DataLocation(const DataLocation&) = delete;
  DataLocation& operator=(const DataLocation&) = delete;

  // The data folder: absolute, symbolic links resolved, prepared when it was set. Empty while
  // no usable folder is known.
  std::optional<std::filesystem::path> root() const;

  // The French message for the setup page; empty when there is nothing to report.
  std::string error() const;

  const std::filesystem::path& settings_dir() const { return settings_dir_; }
  std::filesystem::path settings_file() const { return settings_dir_ / "settings.json"; }

  // Sets (or removes, with nullptr) the folder chooser. The launcher sets it once the window
  // exists.
  void set_chooser(Chooser chooser);

  // Makes `selected` the data folder: resolves it (tilde, relative path, symbolic links),
  // prepares it (creating it when missing), then atomically replaces "settings.json" (creating
  // the settings folder). Returns the new root. Throws std::filesystem::filesystem_error (or
  // std::system_error) on failure, leaving `root()`, `error()` and "settings.json" as they
  // were; folders already created by the preparation remain.
  std::filesystem::path select(const std::filesystem::path& selected);

  // Asks the chooser for a folder and `select`s it. Returns the new root, or nothing (changing
  // nothing) when there is no chooser or it answered nothing or an empty text. Failures of
  // `select` pass through.
  std::optional<std::filesystem::path> choose_and_switch();

  // Shows the data folder in a file browser: runs `browser` (a program, looked up in PATH,
  // and its leading arguments) with the folder as last argument (no shell) and waits for it.
  // Does nothing while `root()` is empty. Throws std::system_error when the command cannot be
  // started and std::runtime_error when it ends with a failure status.
  void open_in_finder(std::vector<std::string> browser) const;

  // Makes `root` usable as a data folder: creates "lessons", "exports" and "archives" (with
  // missing parents) and checks that each accepts a new file, leaving no entry behind. Throws
  // the file-system error of the first step that fails; folders made before it remain.
  static void prepare(const std::filesystem::path& root);

  // `path` made absolute: a leading "~" expanded to the home folder, a relative path taken
  // against the current folder, symbolic links resolved (missing trailing parts allowed).
  static std::filesystem::path resolve(const std::filesystem::path& path);

 private:
  void load();

  std::filesystem::path settings_dir_;
  threads::Mutex select_mutex_;  // one `select` at a time, so "settings.json" and root agree
  mutable threads::Mutex mutex_;
  std::optional<std::filesystem::path> root_ GUARDED_BY(mutex_);
  std::string error_ GUARDED_BY(mutex_);
  Chooser chooser_ GUARDED_BY(mutex_);
};

}  // namespace velumo::location
