#include "app/location/data_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/common/command.h"
#include "app/common/data_layout.h"
#include "lib/files/files.h"

namespace fs = std::filesystem;

namespace velumo::location {
namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, std::errc error) {
  throw fs::filesystem_error(what, path, std::make_error_code(error));
}

// The value of an environment variable, or nothing when it is unset or empty: an empty
// value counts as unset everywhere here.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_of(const char* user) {
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  int error = user == nullptr
                  ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                  : ::getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
  return std::string(found->pw_dir);
}

// HOME first, as shells do; the password database when HOME is unset.
std::string home_folder() {
  if (auto home = environment("HOME")) return *home;
  if (auto home = home_of(nullptr)) return *home;
  throw std::runtime_error("no home folder");
}

// "~" and "~/x" name the user's home folder, "~name/x" another user's; an unknown user
// leaves the text as it is.
std::string expand_tilde(const std::string& text) {
  if (text.empty() || text[0] != '~') return text;
  const std::size_t slash = text.find('/');
  const std::string user = text.substr(1, slash == std::string::npos ? slash : slash - 1);
  const std::string rest = slash == std::string::npos ? "" : text.substr(slash);
  if (user.empty()) return home_folder() + rest;
  if (auto home = home_of(user.c_str())) return *home + rest;
  return text;
}

fs::path default_settings_dir() {
  // XDG asks to ignore a relative XDG_CONFIG_HOME.
  if (auto config = environment("XDG_CONFIG_HOME"); config && config->front() == '/') {
    return fs::path(*config) / "velumo";
  }
  return fs::path(home_folder()) / ".config" / "velumo";
}

// The content of "settings.json": three lines, non-ASCII written as is, no final line end.
std::string settings_content(const fs::path& root) {
  std::string path;
  try {
    path = nlohmann::json(root.string()).dump(-1, ' ', false);
  } catch (const nlohmann::json::exception&) {
    // A name that is not UTF-8 cannot be stored in the UTF-8 settings file.
    fail("folder name is not UTF-8", root, std::errc::illegal_byte_sequence);
  }
  return "{\n  \"data_directory\": " + path + "\n}";
}

enum class Load { kFolder, kNoChoice, kMissing, kUnusable };

}  // namespace

DataLocation::DataLocation(std::optional<fs::path> settings_dir, Chooser chooser)
    : chooser_(std::move(chooser)) {
  if (settings_dir && !settings_dir->empty()) {
    settings_dir_ = std::move(*settings_dir);
  } else if (auto from_environment = environment("VELUMO_SETTINGS_DIR")) {
    settings_dir_ = *from_environment;
  } else {
    settings_dir_ = default_settings_dir();
  }
  load();
}

void DataLocation::load() {
  Load outcome = Load::kUnusable;
  fs::path folder;
  try {
    std::string saved;
    if (auto from_environment = environment("VELUMO_DATA_DIR")) {
      saved = *from_environment;
    } else {
      const auto settings = nlohmann::json::parse(files::read_file(settings_file()));
      if (!settings.is_object()) throw std::invalid_argument("settings are not an object");
      const auto member = settings.find("data_directory");
      if (member == settings.end() || !member->is_string()) {
        throw std::invalid_argument("settings without a data folder");
      }
      saved = member->get<std::string>();
    }
    folder = resolve(saved);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) {
        throw fs::filesystem_error("cannot inspect data folder", folder,
                                   std::error_code(errno, std::generic_category()));
      }
      outcome = Load::kMissing;
    } else if (!S_ISDIR(info.st_mode)) {
      outcome = Load::kMissing;
    } else {
      prepare(folder);
      outcome = Load::kFolder;
    }
  } catch (const std::system_error& error) {
    // A settings file that does not exist is the first start, not a fault.
    outcome =
        error.code() == std::errc::no_such_file_or_directory ? Load::kNoChoice : Load::kUnusable;
  } catch (const nlohmann::json::exception&) {
    outcome = Load::kUnusable;
  } catch (const std::invalid_argument&) {
    outcome = Load::kUnusable;
  } catch (const std::runtime_error&) {  // no home folder to expand "~" against
    outcome = Load::kUnusable;
  }

  const threads::MutexLock lock(mutex_);
  switch (outcome) {
    case Load::kFolder:
      root_ = std::move(folder);
      break;
    case Load::kNoChoice:
      break;
    case Load::kMissing:
      error_ = kMissingFolderMessage;
      break;
    case Load::kUnusable:
      error_ = kUnusableFolderMessage;
      break;
  }
}

std::optional<fs::path> DataLocation::root() const {
  const threads::MutexLock lock(mutex_);
  return root_;
}

std::string DataLocation::error() const {
  const threads::MutexLock lock(mutex_);
  return error_;
}

void DataLocation::set_chooser(Chooser chooser) {
  const threads::MutexLock lock(mutex_);
  chooser_ = std::move(chooser);
}

fs::path DataLocation::resolve(const fs::path& path) {
  const std::string& text = path.native();
  // The system calls would silently cut the name at a NUL and reach another folder.
  if (text.find('\0') != std::string::npos) {
    fail("folder name holds a NUL character", path, std::errc::invalid_argument);
  }
  // An empty text would otherwise become the current folder.
  if (text.empty()) fail("empty folder name", path, std::errc::invalid_argument);
  fs::path resolved = fs::weakly_canonical(fs::absolute(expand_tilde(text)));
  // "/data/" and "/data" are the same folder and must be saved the same way.
  while (!resolved.has_filename() && resolved.has_relative_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

void DataLocation::prepare(const fs::path& root) {
  for (std::string_view name : layout::FOLDERS) {
    const fs::path folder = root / name;
    // Durable names: the settings will soon point here, and files saved inside must not
    // vanish with a folder whose own name a power cut forgot.
    files::create_folders(folder);
    files::write_probe(folder);
  }
}

fs::path DataLocation::select(const fs::path& selected) {
  const threads::MutexLock one_at_a_time(select_mutex_);
  const fs::path new_root = resolve(selected);
  const std::string content = settings_content(new_root);
  prepare(new_root);
  files::create_folders(settings_dir_);
  files::atomic_replace(settings_file(), content);
  const threads::MutexLock lock(mutex_);
  root_ = new_root;
  error_.clear();
  return new_root;
}

std::optional<fs::path> DataLocation::choose_and_switch() {
  Chooser chooser;
  {
    const threads::MutexLock lock(mutex_);
    chooser = chooser_;
  }
  // The chooser may wait for the user for a long time: no lock is held meanwhile.
  std::optional<std::string> chosen = chooser ? chooser() : std::nullopt;
  if (!chosen || chosen->empty()) return std::nullopt;
  return select(*chosen);
}

void DataLocation::open_in_finder(std::vector<std::string> browser) const {
  std::string folder;
  {
    const threads::MutexLock lock(mutex_);
    if (!root_) return;
    folder = root_->string();
  }
  run_command_on(std::move(browser), std::move(folder));
}

}  // namespace velumo::location
