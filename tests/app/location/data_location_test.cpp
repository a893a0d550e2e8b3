/*
 * Exercises DataLocation with real folders inside a temporary area made for each test: finding the
 * data folder at start from an argument, environment variables and a JSON settings file, switching
 * it with select or a chooser callback, opening it through an external command, and preparing its
 * three sub-folders. The fixture saves HOME, XDG_CONFIG_HOME, VELUMO_SETTINGS_DIR and
 * VELUMO_DATA_DIR, points HOME into the temporary area and unsets the rest, then restores all four
 * afterwards. Most tests are tables of cases run under SCOPED_TRACE. Many compare the settings
 * file byte for byte so that a failed step is shown to have written nothing.
 */
#include "app/location/data_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/files/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using velumo::location::DataLocation;
using velumo::location::kMissingFolderMessage;
using velumo::location::kUnusableFolderMessage;

namespace {

// The environment variables that change where DataLocation looks; SetUp saves each one and
// TearDown puts it back, so tests may set them freely.
constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "VELUMO_SETTINGS_DIR",
                                      "VELUMO_DATA_DIR"};

// A missing value unsets the variable rather than setting it to an empty string, which the tests
// treat as a different case.
void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// Every entry below `folder` with its content (files) or a marker (folders, links), to tell
// whether anything at all was created or changed.
std::map<std::string, std::string> tree(const fs::path& folder) {
  // A std::map keeps entries sorted by relative path, so two snapshots compare equal regardless of
  // the order the iterator visits entries.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Links are checked first and recorded by target, so a link to a folder is not followed and
    // its contents are not listed twice.
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = files::read_file(entry.path());
    } else {
      entries[name] = "<folder>";
    }
  }
  return entries;
}

// Lists leftover names ending in ".tmp" directly inside the folder, the trace a half-finished
// atomic write would leave; a folder that does not exist gives an empty list instead of throwing.
std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with(".tmp")) {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

// A root counts as prepared only when all three sub-folders exist as directories; a file under one
// of these names fails the check.
bool prepared(const fs::path& root) {
  return fs::is_directory(root / "lessons") && fs::is_directory(root / "exports") &&
         fs::is_directory(root / "archives");
}

// Builds the exact text DataLocation is expected to write, a two-space-indented object with a
// single member; paths used with it must need no JSON escaping.
std::string settings_naming(const fs::path& folder) {
  return "{\n  \"data_directory\": \"" + folder.string() + "\"\n}";
}

class DataLocationTest : public ::testing::Test {
 protected:
  // Saves every variable before any is changed, since TearDown restores from saved_env_ whatever
  // the test did.
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // canonical: the temporary area may itself lie behind a symbolic link.
    tmp_ = fs::canonical(temp_.path());
    // HOME points to an empty folder in the temporary area, so "~" and the ~/.config fallback
    // never reach the real home.
    home_ = tmp_ / "home";
    fs::create_directory(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("VELUMO_SETTINGS_DIR");
    ::unsetenv("VELUMO_DATA_DIR");
    // Only the path is set here; the folder itself is created on first write_settings, so tests
    // start without any settings folder.
    settings_dir_ = tmp_ / "settings";
  }

  void TearDown() override {
    // Restores each variable to its saved value, unsetting those that were unset before the test.
    for (const auto& [name, value] : saved_env_) set_or_unset(name, value);
    // Gives the owner full rights on the temporary root again so it can be listed and removed
    // after tests that change permissions.
    fs::permissions(tmp_, fs::perms::owner_all);
  }

  void write_settings(const std::string& content) {
    fs::create_directories(settings_dir_);
    // Writes through the same atomic_replace the code under test uses, creating the settings
    // folder first if needed.
    files::atomic_replace(settings_dir_ / "settings.json", content);
  }

  std::string settings() const { return files::read_file(settings_dir_ / "settings.json"); }

  // Creates the folder, with any parents, below the temporary root and returns its path.
  fs::path make_folder(const std::string& name) {
    fs::create_directories(tmp_ / name);
    return tmp_ / name;
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env_;
  // Declared before tmp_, so it exists before SetUp reads temp_.path().
  const velumo::support::TempDir temp_{"velumo-location-test-"};
  fs::path tmp_;
  fs::path home_;
  fs::path settings_dir_;
};

// With no settings file anywhere, loading leaves root empty with no error message, and the
// snapshot of the whole temporary tree must be unchanged, so no folder or file is created at
// start.
TEST_F(DataLocationTest, FirstStartCreatesNothingAnywhere) {
  ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
  const auto before = tree(tmp_);
  for (const std::optional<fs::path>& settings_dir :
       {std::optional<fs::path>(), std::optional<fs::path>(tmp_ / "nested" / "settings")}) {
    DataLocation location(settings_dir);
    EXPECT_EQ(location.root(), std::nullopt);
    EXPECT_EQ(location.error(), "");
  }
  EXPECT_EQ(tree(tmp_), before);
}

TEST_F(DataLocationTest, SettingsFolderPrecedence) {
  struct Case {
    const char* name;
    std::optional<fs::path> argument;
    std::optional<std::string> settings_variable;
    std::optional<std::string> xdg_config_home;
    fs::path expected;
  };
  const fs::path from_argument = tmp_ / "argument";
  const std::string from_variable = (tmp_ / "variable").string();
  const std::string xdg = (tmp_ / "xdg").string();
  // The expected order is: a non-empty argument, then a non-empty VELUMO_SETTINGS_DIR, then an
  // absolute XDG_CONFIG_HOME with "velumo" appended, then ~/.config/velumo; an empty or relative
  // value falls through to the next source.
  const std::vector<Case> cases = {
      {"argument first", from_argument, from_variable, xdg, from_argument},
      {"empty argument is no argument", fs::path(), from_variable, xdg, from_variable},
      {"variable next", std::nullopt, from_variable, xdg, from_variable},
      {"empty variable is unset", std::nullopt, "", xdg, fs::path(xdg) / "velumo"},
      {"XDG config folder", std::nullopt, std::nullopt, xdg, fs::path(xdg) / "velumo"},
      {"relative XDG folder ignored", std::nullopt, std::nullopt, "relative",
       home_ / ".config" / "velumo"},
      {"home folder last", std::nullopt, std::nullopt, std::nullopt, home_ / ".config" / "velumo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_or_unset("VELUMO_SETTINGS_DIR", c.settings_variable);
    set_or_unset("XDG_CONFIG_HOME", c.xdg_config_home);
    DataLocation location(c.argument);
    EXPECT_EQ(location.settings_dir(), c.expected);
    EXPECT_EQ(location.settings_file(), c.expected / "settings.json");
  }
}

TEST_F(DataLocationTest, LoadingOutcomes) {
  const fs::path good = make_folder("Données ç");
  const fs::path other = make_folder("autre");
  const fs::path blocked = make_folder("bloqué");
  // A regular file named "exports" makes preparing this folder fail after "lessons" has been made.
  files::atomic_replace(blocked / "exports", "a file where a folder belongs");
  files::atomic_replace(tmp_ / "fichier", "not a folder");
  fs::create_directories(home_ / "Cours");
  // A link to good, used to check that the saved path is resolved to the real folder.
  fs::create_directory_symlink(good, tmp_ / "lien");

  struct Case {
    const char* name;
    std::optional<std::string> settings;  // nothing: no settings file
    std::optional<std::string> data_variable;
    std::optional<fs::path> root;
    std::string_view error;
  };
  // Each case gives the settings file text (or none), VELUMO_DATA_DIR, and the expected root and
  // message; an expected root of nullopt always comes with one of the two messages.
  const std::vector<Case> cases = {
      {"saved folder", settings_naming(good), std::nullopt, good, ""},
      {"other members ignored",
       "{\"theme\": 1, \"data_directory\": \"" + good.string() + "\", \"x\": []}", std::nullopt,
       good, ""},
      {"variable wins without reading the settings", "{broken", other.string(), other, ""},
      {"variable naming a missing folder", settings_naming(good), (tmp_ / "absent").string(),
       std::nullopt, kMissingFolderMessage},
      {"empty variable counts as unset", settings_naming(good), "", good, ""},
      {"no settings file, variable set", std::nullopt, other.string(), other, ""},
      {"tilde", "{\"data_directory\": \"~/Cours\"}", std::nullopt, home_ / "Cours", ""},
      {"symbolic link resolved", settings_naming(tmp_ / "lien"), std::nullopt, good, ""},
      {"trailing separator", settings_naming(good.string() + "/"), std::nullopt, good, ""},
      {"missing folder", settings_naming(tmp_ / "absent"), std::nullopt, std::nullopt,
       kMissingFolderMessage},
      {"missing folder below a file", settings_naming(tmp_ / "fichier" / "x"), std::nullopt,
       std::nullopt, kMissingFolderMessage},
      {"a file in place of the folder", settings_naming(tmp_ / "fichier"), std::nullopt,
       std::nullopt, kMissingFolderMessage},
      {"sub-folder cannot be created", settings_naming(blocked), std::nullopt, std::nullopt,
       kUnusableFolderMessage},
      {"a list", "[\"" + good.string() + "\"]", std::nullopt, std::nullopt, kUnusableFolderMessage},
      {"a number as data_directory", "{\"data_directory\": 4}", std::nullopt, std::nullopt,
       kUnusableFolderMessage},
      {"null as data_directory", "{\"data_directory\": null}", std::nullopt, std::nullopt,
       kUnusableFolderMessage},
      {"no data_directory", "{\"data\": \"/\"}", std::nullopt, std::nullopt,
       kUnusableFolderMessage},
      {"empty data_directory", "{\"data_directory\": \"\"}", std::nullopt, std::nullopt,
       kUnusableFolderMessage},
      {"NUL inside data_directory",
       "{\"data_directory\": \"" + good.string() + "\\u0000/../../etc\"}", std::nullopt,
       std::nullopt, kUnusableFolderMessage},
      {"broken JSON", "{\"data_directory\": ", std::nullopt, std::nullopt, kUnusableFolderMessage},
      {"empty file", "", std::nullopt, std::nullopt, kUnusableFolderMessage},
      {"not UTF-8", "{\"data_directory\": \"/tmp/\xe9t\xe9\"}", std::nullopt, std::nullopt,
       kUnusableFolderMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the settings file and the sub-folders left by the previous case, so a prepared
    // folder can only come from the current case.
    fs::remove_all(settings_dir_);
    for (const fs::path& folder : {good, other, home_ / "Cours"}) {
      for (const char* sub : {"lessons", "exports", "archives"}) fs::remove_all(folder / sub);
    }
    if (c.settings) write_settings(*c.settings);
    set_or_unset("VELUMO_DATA_DIR", c.data_variable);

    // Each case builds a new DataLocation after the environment and files are in place, since
    // loading happens in the constructor.
    DataLocation location(settings_dir_);
    EXPECT_EQ(location.root(), c.root);
    EXPECT_EQ(location.error(), c.error);
    if (c.root) {
      // A root that loads successfully must already have its three sub-folders.
      EXPECT_TRUE(prepared(*c.root));
    }
    if (c.settings) {
      // Loading never rewrites the settings file, even when it is broken or names a missing
      // folder.
      EXPECT_EQ(settings(), *c.settings);
    }
  }
  // Across all cases preparing blocked stops at "exports", so "archives" was never made.
  EXPECT_FALSE(fs::exists(blocked / "archives"));
}

TEST_F(DataLocationTest, ReadOnlySavedFolderIsLeftUnchanged) {
  // Permission bits do not stop root, so the test cannot fail under it and is skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path folder = make_folder("lecture-seule");
  write_settings(settings_naming(folder));
  // Read and execute only: the folder can be entered but nothing can be created in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  DataLocation location(settings_dir_);
  // Full rights come back right after loading, so is_empty and the removal of the temporary area
  // can reach the folder.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(location.root(), std::nullopt);
  EXPECT_EQ(location.error(), kUnusableFolderMessage);
  // The failed preparation created nothing inside the read-only folder.
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(DataLocationTest, UnreadableSettingsFileGivesTheSecondMessage) {
  // A settings folder that is a file: the settings file cannot be read, yet nothing is
  // missing.
  files::atomic_replace(tmp_ / "settings-file", "x");
  // Passing a regular file as the settings folder makes settings.json unreadable without it being
  // absent, which the test expects to give the unusable-folder message rather than the
  // missing-folder one.
  DataLocation location(tmp_ / "settings-file");
  EXPECT_EQ(location.root(), std::nullopt);
  EXPECT_EQ(location.error(), kUnusableFolderMessage);
}

TEST_F(DataLocationTest, SelectCreatesThePreparedFolderAndSavesItsResolvedPath) {
  write_settings("{broken");
  DataLocation location(settings_dir_);
  // A broken settings file gives the unusable-folder message before any selection.
  ASSERT_EQ(location.error(), kUnusableFolderMessage);

  const fs::path chosen = tmp_ / "Leçons de français" / "2026";
  // raccourci links to tmp_ itself, so the selected path reaches chosen through a link and select
  // must return the resolved path.
  fs::create_directory_symlink(tmp_, tmp_ / "raccourci");
  // Neither "Leçons de français" nor "2026" exists yet; select is expected to create both levels.
  const fs::path returned = location.select(tmp_ / "raccourci" / "Leçons de français" / "2026");

  EXPECT_EQ(returned, chosen);
  EXPECT_EQ(location.root(), chosen);
  EXPECT_EQ(location.error(), "");
  EXPECT_TRUE(prepared(chosen));
  // The saved path is the resolved one, in the same layout settings_naming produces.
  EXPECT_EQ(settings(), "{\n  \"data_directory\": \"" + chosen.string() + "\"\n}");
  EXPECT_NE(settings().find("Leçons"), std::string::npos);
  // The atomic write left no ".tmp" file in the settings folder.
  EXPECT_TRUE(temporary_files(settings_dir_).empty());

  // The next start finds the same folder.
  DataLocation next(settings_dir_);
  EXPECT_EQ(next.root(), chosen);
  EXPECT_EQ(next.error(), "");
}

TEST_F(DataLocationTest, SelectCreatesTheSettingsFolderAndEscapesJsonCharacters) {
  // A settings folder two levels below folders that do not exist, so select must create the whole
  // chain.
  settings_dir_ = tmp_ / "a" / "b" / "settings";
  DataLocation location(settings_dir_);
  const fs::path chosen = tmp_ / "guillemet \" et barre \\";
  location.select(chosen);
  EXPECT_EQ(settings(),
            "{\n  \"data_directory\": \"" + tmp_.string() + "/guillemet \\\" et barre \\\\\"\n}");
  EXPECT_EQ(DataLocation(settings_dir_).root(), chosen);
}

TEST_F(DataLocationTest, SelectExpandsTildeAndRelativePaths) {
  DataLocation location(settings_dir_);
  EXPECT_EQ(location.select("~/Cours"), home_ / "Cours");
  // resolve is static and needs no instance; "~" alone is expanded to HOME.
  EXPECT_EQ(DataLocation::resolve("~"), home_);
  // A relative path is made absolute against the current directory.
  EXPECT_EQ(DataLocation::resolve("relatif/x"), fs::current_path() / "relatif" / "x");
  // ".." is removed even though tmp_/a does not exist, giving tmp_/b.
  EXPECT_EQ(DataLocation::resolve(tmp_ / "a" / ".." / "b"), tmp_ / "b");
}

TEST_F(DataLocationTest, SelectSavesEvenWhenTheVariableIsSet) {
  const fs::path from_variable = make_folder("variable");
  ::setenv("VELUMO_DATA_DIR", from_variable.c_str(), 1);
  DataLocation location(settings_dir_);
  // VELUMO_DATA_DIR names an existing folder, so it becomes the root without any settings file.
  ASSERT_EQ(location.root(), from_variable);
  const fs::path chosen = make_folder("choisi");
  location.select(chosen);
  EXPECT_EQ(location.root(), chosen);
  // select still writes the chosen folder to the settings file.
  EXPECT_EQ(settings(), settings_naming(chosen));
  // The variable still wins at the next start.
  EXPECT_EQ(DataLocation(settings_dir_).root(), from_variable);
}

TEST_F(DataLocationTest, FailedSelectChangesNothing) {
  const fs::path previous = make_folder("précédent");
  files::atomic_replace(tmp_ / "fichier", "x");
  const fs::path refusing = make_folder("refuse");
  files::atomic_replace(refusing / "exports", "a file where a folder belongs");

  struct Case {
    const char* name;
    fs::path selected;
  };
  // Each case must throw filesystem_error and leave root, error, the settings file and the
  // settings folder exactly as after the successful select of previous.
  const std::vector<Case> cases = {
      {"a file", tmp_ / "fichier"},
      {"below a file", tmp_ / "fichier" / "x"},
      {"a sub-folder cannot be made", refusing},
      {"empty path", fs::path()},
      {"name longer than the file system allows", tmp_ / std::string(300, 'n')},
  };
  DataLocation location(settings_dir_);
  // A first successful select gives a saved settings file and a root for each case to compare
  // against.
  location.select(previous);
  const std::string saved = settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(location.select(c.selected), fs::filesystem_error);
    EXPECT_EQ(location.root(), previous);
    EXPECT_EQ(location.error(), "");
    EXPECT_EQ(settings(), saved);
    EXPECT_TRUE(temporary_files(settings_dir_).empty());
  }
  // Trying to select a file, or a path below it, did not change its content.
  EXPECT_EQ(files::read_file(tmp_ / "fichier"), "x");
}

// Here preparing succeeds but saving fails, because the settings folder is a regular file.
TEST_F(DataLocationTest, SelectFailingToSaveKeepsRootAndError) {
  files::atomic_replace(tmp_ / "settings-file", "x");
  DataLocation location(tmp_ / "settings-file");
  ASSERT_EQ(location.error(), kUnusableFolderMessage);
  const fs::path chosen = tmp_ / "nouveau";
  EXPECT_THROW(location.select(chosen), fs::filesystem_error);
  EXPECT_EQ(location.root(), std::nullopt);
  EXPECT_EQ(location.error(), kUnusableFolderMessage);
  // The file standing in for the settings folder keeps its content.
  EXPECT_EQ(files::read_file(tmp_ / "settings-file"), "x");
  // The folder prepared before the saving failed stays.
  EXPECT_TRUE(prepared(chosen));
}

TEST_F(DataLocationTest, SelectIntoReadOnlyFolderFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path folder = make_folder("lecture-seule");
  // The folder can be entered but nothing can be created in it, so preparing must fail.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  DataLocation location(settings_dir_);
  EXPECT_THROW(location.select(folder), fs::filesystem_error);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(location.root(), std::nullopt);
  // No settings file is written when preparing fails.
  EXPECT_FALSE(fs::exists(settings_dir_ / "settings.json"));
}

TEST_F(DataLocationTest, ChooseAndSwitch) {
  const fs::path chosen = tmp_ / "choisi";
  files::atomic_replace(tmp_ / "fichier", "x");
  struct Case {
    const char* name;
    // Each case gives a chooser (or none) and the root expected after choose_and_switch; the
    // return value must equal that root.
    DataLocation::Chooser chooser;
    std::optional<fs::path> result;
  };
  const std::vector<Case> cases = {
      {"no chooser", nullptr, std::nullopt},
      {"cancelled", [] { return std::optional<std::string>(); }, std::nullopt},
      {"empty answer", [] { return std::optional<std::string>(""); }, std::nullopt},
      {"a folder", [&] { return std::optional<std::string>(chosen.string()); }, chosen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(settings_dir_);
    // "[]" makes the settings unusable, so every case starts with no root and the unusable-folder
    // message.
    write_settings("[]");
    DataLocation location(settings_dir_, c.chooser);
    EXPECT_EQ(location.choose_and_switch(), c.result);
    EXPECT_EQ(location.root(), c.result);
    EXPECT_EQ(location.error(), c.result ? "" : kUnusableFolderMessage);
    // Only a successful choice rewrites the settings; cancelling keeps the "[]" text.
    EXPECT_EQ(settings(), c.result ? settings_naming(chosen) : "[]");
  }

  // This instance loads the folder saved by the last case above, so its root starts as chosen.
  DataLocation location(settings_dir_);
  // set_chooser replaces the chooser after construction; this one answers with a regular file.
  location.set_chooser([&] { return std::optional<std::string>((tmp_ / "fichier").string()); });
  EXPECT_THROW(location.choose_and_switch(), fs::filesystem_error);
  // The failed switch keeps the previous root.
  EXPECT_EQ(location.root(), chosen);
}

TEST_F(DataLocationTest, OpenInFinderRunsTheCommandWithTheFolder) {
  const fs::path marker = tmp_ / "marker";
  // sh receives marker as $0 and the folder appended by open_in_finder as $1, and writes $1 to
  // marker, so the marker holds exactly the argument received.
  const std::vector<std::string> record = {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$0\"",
                                           marker.string()};
  DataLocation location(settings_dir_);
  // With no root yet, open_in_finder must not start the program, so no marker appears.
  location.open_in_finder(record);
  EXPECT_FALSE(fs::exists(marker)) << "started a program without a folder";

  // Spaces, quotes and a semicolon reach the program as one argument, never a shell's.
  const fs::path folder = tmp_ / "Mes cours; l’été \"2026\"";
  location.select(folder);
  location.open_in_finder(record);
  // The marker holds the folder path exactly, so it arrived as one argument.
  EXPECT_EQ(files::read_file(marker), folder.string());
}

TEST_F(DataLocationTest, OpenInFinderReportsFailures) {
  DataLocation location(settings_dir_);
  // A root is needed first, since with none open_in_finder does not run the program.
  location.select(tmp_ / "données");
  struct Case {
    const char* name;
    std::vector<std::string> command;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"success", {"/bin/true"}, false},
      {"found through PATH", {"true"}, false},
      {"failure status", {"/bin/false"}, true},
      {"killed by a signal", {"/bin/sh", "-c", "kill -9 $$"}, true},
      {"cannot start", {(tmp_ / "no-such-program").string()}, true},
      {"no program: the folder is not run", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fails) {
      // Every failure is expected as std::runtime_error or a type derived from it.
      EXPECT_THROW(location.open_in_finder(c.command), std::runtime_error);
    } else {
      EXPECT_NO_THROW(location.open_in_finder(c.command));
    }
  }
  // A program that cannot be started is expected to throw the more specific std::system_error,
  // which derives from std::runtime_error.
  EXPECT_THROW(location.open_in_finder({(tmp_ / "no-such-program").string()}), std::system_error);
}

TEST_F(DataLocationTest, PrepareStopsAtTheFirstFailure) {
  const fs::path root = tmp_ / "racine";
  // Preparing a folder that does not exist creates it along with the sub-folders.
  DataLocation::prepare(root);
  EXPECT_TRUE(prepared(root));
  // Three entries mean only lessons, exports and archives remain; the write probe left nothing
  // behind.
  EXPECT_EQ(tree(root).size(), 3u) << "the write probe left an entry";

  const fs::path partial = make_folder("partiel");
  // A file named "exports" blocks the second of the three sub-folders.
  files::atomic_replace(partial / "exports", "x");
  EXPECT_THROW(DataLocation::prepare(partial), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(partial / "lessons"));
  // Preparing stops at the failing sub-folder, so "lessons" exists and "archives" is never made.
  EXPECT_FALSE(fs::exists(partial / "archives"));
}

TEST_F(DataLocationTest, ReadersSeeWholeRootsDuringSwitches) {
  const fs::path first = tmp_ / "premier";
  const fs::path second = tmp_ / "second";
  DataLocation location(settings_dir_);
  location.select(first);
  std::atomic<bool> done{false};
  std::thread switcher([&] {
    // Thirty switches alternating second, first, …; i = 29 is odd, so the last select picks first,
    // which the checks after join expect.
    for (int i = 0; i < 30; ++i) location.select(i % 2 ? first : second);
    done = true;
  });
  // The reader keeps reading while switches run; each root read must be one of the two whole paths
  // and the error must stay empty.
  while (!done) {
    const auto root = location.root();
    ASSERT_TRUE(root == first || root == second);
    ASSERT_EQ(location.error(), "");
  }
  // Joining before the final checks makes sure every select and its save are finished.
  switcher.join();
  EXPECT_EQ(location.root(), first);
  EXPECT_EQ(settings(), settings_naming(first));
}

}  // namespace
