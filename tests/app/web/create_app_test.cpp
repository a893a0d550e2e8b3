/*
 * Checks what create_app sets up: the data root and its two folders, clean-up of old temporary
 * files, static serving, route order, error statuses, Config root switching under concurrent
 * reads, and where the resource folder is found. Each test builds an app on a TempDir and drives
 * it through an in-process http::Client, without a network socket. Filesystem effects are checked
 * through directory listings and full snapshots of content and modification times. The
 * installed-layout case spawns a copy of this very binary, which runs one filtered test to report
 * what it found.
 */
#include "app/web/create_app.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include "app/common/errors.h"
#include "app/web/resources.h"
#include "lib/http/client.h"
#include "tests/support/temp_dir.h"

// The spawned child receives a filtered copy of this process environment.
extern char** environ;

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
using support::TempDir;
using support::write_file;

// The source tree, defined at build time, holds the templates, schema and static files that most
// tests use as the resource folder.
const fs::path kSourceTree = VELUMO_SOURCE_DIR;

// Every entry below `root` with its content (folders map to "/"), and its modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // A folder records "/" as its content, so for folders only existence and time are compared.
    entries[name] = {entry.is_directory() ? "/" : support::read_file(entry.path()),
                     entry.last_write_time()};
  }
  return entries;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting makes the result independent of directory iteration order, so it can be compared with
  // literal vectors.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CreateApp, WithoutRootUsesTheResourceFolder) {
  // An empty optional and an empty path both mean "no root". Each pass uses a fresh resource
  // folder, so its listing starts empty.
  for (const std::optional<fs::path>& root :
       {std::optional<fs::path>(), std::optional(fs::path())}) {
    TempDir resources;
    const auto app = create_app(root, resources.path());
    EXPECT_EQ(app->config().root(), resources.path());
    EXPECT_EQ(app->config().lessons_dir(), resources / "lessons");
    EXPECT_EQ(app->config().exports_dir(), resources / "exports");
    // Only exports and lessons are created at start. Archives appear only when something is
    // archived.
    EXPECT_EQ(names_in(resources.path()), (std::vector<std::string>{"exports", "lessons"}));
  }
}

TEST(CreateApp, MissingRootIsCreatedWithOnlyItsTwoFolders) {
  TempDir tmp;
  // Nested missing parents and a non-ASCII final name must all be created.
  const fs::path root = tmp / "a" / "b" / "données";
  const auto app = create_app(root, kSourceTree);
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"exports", "lessons"}));
  EXPECT_TRUE(fs::is_empty(root / "lessons"));
  EXPECT_TRUE(fs::is_empty(root / "exports"));
}

TEST(CreateApp, RecordsTheConfigurationKeys) {
  TempDir tmp;
  TempDir resources;
  const auto app = create_app(tmp.path(), resources.path());
  const Config& config = app->config();
  EXPECT_EQ(config.root(), tmp.path());
  EXPECT_EQ(config.lessons_dir(), tmp / "lessons");
  EXPECT_EQ(config.exports_dir(), tmp / "exports");
  EXPECT_EQ(config.schema_path(), resources / "schema" / "lesson.schema.json");
  // With no DataLocation attached, the app does not start in native mode.
  EXPECT_EQ(config.data_location(), nullptr);
  EXPECT_FALSE(config.native_app());
  EXPECT_EQ(app->resource_dir(), resources.path());
}

TEST(CreateApp, RelativeRootStaysRelative) {
  TempDir tmp;
  const fs::path before = fs::current_path();
  // The working directory moves into tmp so the relative root lands there. It is restored before
  // the first ASSERT, so a failure cannot leave it changed for later tests.
  fs::current_path(tmp.path());
  std::unique_ptr<WebApp> app;
  EXPECT_NO_THROW(app = create_app(fs::path("relatif") / "data", kSourceTree));
  fs::current_path(before);
  ASSERT_TRUE(app);
  // The root is kept exactly as given rather than made absolute, while the folders are created
  // relative to the working directory at creation time.
  EXPECT_EQ(app->config().root(), fs::path("relatif") / "data");
  EXPECT_EQ(app->config().lessons_dir(), fs::path("relatif") / "data" / "lessons");
  EXPECT_TRUE(fs::is_directory(tmp / "relatif" / "data" / "lessons"));
}

TEST(CreateApp, ExistingDataIsLeftUntouched) {
  TempDir tmp;
  write_file(tmp / "lessons" / "dictée.yaml", "version: 1\n");
  write_file(tmp / "exports" / "dictee.pdf", "%PDF-1.5\n");
  write_file(tmp / "archives" / "modification-20260101-000000-000000" / "dictée.yaml", "v: 0\n");
  write_file(tmp / "semainier.json", "{\n  \"canton\": \"fr\"\n}");
  const auto before = snapshot(tmp.path());
  // The pause means any rewrite by create_app would carry a later modification time than the
  // snapshot.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto app = create_app(tmp.path(), kSourceTree);
  EXPECT_EQ(snapshot(tmp.path()), before);
}

TEST(CreateApp, RemovesOnlyTemporaryFilesOlderThanADay) {
  TempDir tmp;
  const std::time_t two_days_ago = std::time(nullptr) - 2 * 24 * 3600;
  // Only ".dictee.k3j9.tmp" is hidden, ends in .tmp and is two days old. Each of the other three
  // files misses one of those conditions and must survive.
  for (const char* name : {".dictee.k3j9.tmp", ".dictee.recent.tmp", "notes.tmp", ".dictee.yaml"}) {
    write_file(tmp / "lessons" / name, "x");
    if (std::string_view(name) == ".dictee.recent.tmp") continue;
    // Both the access and modification times are set back, and the call must succeed or the age
    // condition is not tested.
    const struct timespec times[2] = {{two_days_ago, 0}, {two_days_ago, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "lessons" / name).c_str(), times, 0), 0);
  }
  const auto app = create_app(tmp.path(), kSourceTree);
  EXPECT_EQ(names_in(tmp / "lessons"),
            (std::vector<std::string>{".dictee.recent.tmp", ".dictee.yaml", "notes.tmp"}));
}

TEST(CreateApp, FailsWhenAFolderCannotBeCreated) {
  {
    TempDir tmp;
    write_file(tmp / "lessons", "not a folder");
    // "lessons" is created before "exports", so a failure there leaves exports uncreated. The
    // second block shows lessons already created when exports fails.
    EXPECT_THROW(create_app(tmp.path(), kSourceTree), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(tmp / "exports"));  // "lessons" comes first
  }
  {
    TempDir tmp;
    write_file(tmp / "exports", "not a folder");
    EXPECT_THROW(create_app(tmp.path(), kSourceTree), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(tmp / "lessons"));
  }
  {
    TempDir tmp;
    write_file(tmp / "file", "x");
    // A parent that is a regular file makes creating the root itself fail.
    EXPECT_THROW(create_app(tmp / "file" / "data", kSourceTree), fs::filesystem_error);
  }
}

TEST(CreateApp, ReadsNoResourceUntilARequestNeedsIt) {
  TempDir tmp;
  TempDir empty_resources;
  // A resource folder that does not exist still lets create_app succeed. Requests fail only when
  // they need a resource: a template gives 500 and a static file gives 404.
  const auto app = create_app(tmp.path(), empty_resources / "absent");
  const http::Client client(app->http());
  EXPECT_EQ(client.get("/setup").status, 500);  // no template
  EXPECT_EQ(client.get("/static/teaching-tools.js").status, 404);
}

TEST(CreateApp, ServesStaticFilesWhateverTheDataRoot) {
  TempDir first;
  TempDir second;
  // Static files come from the resource folder, so two unrelated data roots serve identical bytes.
  for (const fs::path& root : {first.path(), second.path()}) {
    const auto app = create_app(root, kSourceTree);
    const http::Client client(app->http());
    struct Case {
      std::string target;
      fs::path file;
      std::string type;
    } cases[] = {
        {"/static/teaching-tools.js", "static/teaching-tools.js", "text/javascript; charset=utf-8"},
        {"/static/velumo.css", "static/velumo.css", "text/css; charset=utf-8"},
        {"/static/flags/vd.svg", "static/flags/vd.svg", "image/svg+xml"},
        {"/static/flags/fr.svg", "static/flags/fr.svg", "image/svg+xml"},
    };
    for (const Case& c : cases) {
      const http::Response r = client.get(c.target);
      EXPECT_EQ(r.status, 200) << c.target;
      EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
      EXPECT_EQ(r.body, support::read_file(kSourceTree / c.file)) << c.target;
    }
    // Percent-encoded dot segments and slashes must not reach files outside static.
    EXPECT_EQ(client.get("/static/%2e%2e/README.md").status, 404);
    EXPECT_EQ(client.get("/static/..%2fCMakeLists.txt").status, 404);
  }
}

// The whole route table in its order; the routes registered so far must follow it.
TEST(Routes, FollowTheTableInOrder) {
  const std::vector<http::Route> table = {
      {"GET", "/", "index"},
      {"GET", "/new", "new_lesson"},
      {"GET", "/lesson/{slug}", "edit"},
      {"POST", "/settings/open-data-directory", "open_data_directory"},
      {"POST", "/settings/change-data-directory", "change_data_directory"},
      {"POST", "/api/lessons", "save_lesson"},
      {"POST", "/api/lessons/duplicate", "duplicate_lesson"},
      {"POST", "/api/lessons/merge", "merge_lesson"},
      {"POST", "/api/lessons/{slug}/delete", "delete_lesson"},
      {"GET", "/api/lessons/{slug}/revision", "lesson_revision"},
      {"POST", "/api/sequences/delete", "delete_sequence"},
      {"POST", "/preview", "preview"},
      {"GET", "/setup", "setup"},
      {"POST", "/pdf", "pdf"},
      {"GET", "/exports/{filename}", "download_export"},
      {"POST", "/api/exports/{filename}/open", "open_export"},
      {"GET", "/semainier", "planner"},
      {"POST", "/pdf/planner", "export_planner"},
      {"POST", "/pdf/sequence", "export_sequence"},
      {"POST", "/pdf/planner/folder", "export_week_folder"},
      {"GET", "/annee", "year_page"},
      {"POST", "/pdf/annee", "export_year"},
      {"GET", "/api/calendar.ics", "calendar_ics"},
      {"POST", "/api/calendar.ics", "export_calendar"},
      {"POST", "/api/planner/settings", "planner_settings"},
      {"POST", "/api/planner/move", "planner_move"},
      {"POST", "/api/planner/shift", "planner_shift"},
      {"POST", "/api/planner/carry", "planner_carry"},
      {"POST", "/api/planner/undo", "planner_undo"},
      {"GET", "/api/lessons/{slug}/versions", "lesson_versions"},
      {"GET", "/api/lessons/{slug}/versions/{id}", "lesson_version"},
      {"POST", "/api/lessons/{slug}/restore", "restore_lesson_version"},
      {"POST", "/api/trash/restore", "restore_deleted"},
      {"GET", "/corbeille", "trash"},
      {"GET", "/conflits", "conflicts"},
      {"GET", "/conflits/{file}", "conflict"},
      {"GET", "/api/conflicts", "list_conflicts"},
      {"GET", "/api/conflicts/{file}", "conflict_comparison"},
      {"POST", "/api/conflicts/resolve", "resolve_conflict"},
      {"POST", "/api/conflicts/keep-both", "keep_both_versions"},
      {"GET", "/api/drafts", "get_draft"},
      {"POST", "/api/drafts", "save_draft"},
      {"POST", "/api/drafts/discard", "discard_draft"},
      {"GET", "/api/search", "search_lessons"},
      {"GET", "/api/calendars", "list_calendars"},
      {"POST", "/api/calendars/preview", "preview_calendars"},
      {"POST", "/api/calendars/years", "add_calendar_years"},
      {"POST", "/api/calendars/closures", "save_school_closures"},
      {"GET", "/static/{path}", "static"},
  };
  // Each registered route must match a table row after the previous match. Routes may skip rows
  // that are not registered yet, but they can never appear out of order or be missing from the
  // table.
  TempDir tmp;
  const auto app = create_app(tmp.path(), kSourceTree);
  const auto& routes = app->http().routes();
  size_t next = 0;
  for (const http::Route& route : routes) {
    const auto it = std::find_if(table.begin() + next, table.end(), [&](const http::Route& row) {
      return row.method == route.method && row.pattern == route.pattern && row.name == route.name;
    });
    ASSERT_NE(it, table.end()) << route.method << " " << route.pattern << " (" << route.name
                               << ") is not in the table, or out of order";
    next = static_cast<size_t>(it - table.begin()) + 1;
  }
  ASSERT_FALSE(routes.empty());
  // The static route is registered last.
  EXPECT_EQ(routes.back().name, "static");
  const auto has = [&](std::string_view name) {
    return std::any_of(routes.begin(), routes.end(),
                       [&](const http::Route& r) { return r.name == name; });
  };
  EXPECT_TRUE(has("setup"));

  const http::Client client(app->http());
  // "/bootstrap" is not routed, whether by GET or POST.
  EXPECT_EQ(client.get("/bootstrap?token=abc").status, 404);
  EXPECT_EQ(client.post_json("/bootstrap", {}).status, 404);
  // A POST to a GET-only route answers 405 and lists the allowed methods.
  const http::Response post_setup = client.post_json("/setup", {});
  EXPECT_EQ(post_setup.status, 405);
  EXPECT_EQ(post_setup.header("Allow"), "GET, HEAD");
  // This check runs only while the lesson-saving route is registered.
  if (has("save_lesson")) {
    const http::Response get_api = client.get("/api/lessons");
    EXPECT_EQ(get_api.status, 405);
    EXPECT_NE(get_api.header("Allow").find("POST"), std::string::npos);
  }
}

TEST(WebApp, UncaughtNotFoundIs404AndOtherErrorsAreBare500) {
  TempDir tmp;
  const auto app = create_app(tmp.path(), kSourceTree);
  // Handlers added after creation show how thrown errors map to statuses. Only NotFound becomes
  // 404.
  app->http().route("GET", "/test/not-found", "t1",
                    [](const http::Request&) -> http::Response { throw NotFound("dictée"); });
  app->http().route("GET", "/test/invalid", "t2", [](const http::Request&) -> http::Response {
    throw InvalidInput("Message <secret>");
  });
  app->http().route("GET", "/test/fs", "t3", [](const http::Request&) -> http::Response {
    throw fs::filesystem_error("boom", "/home/prof/secret",
                               std::make_error_code(std::errc::io_error));
  });
  const http::Client client(app->http());
  EXPECT_EQ(client.get("/test/not-found").status, 404);
  for (const char* target : {"/test/invalid", "/test/fs"}) {
    const http::Response r = client.get(target);
    EXPECT_EQ(r.status, 500) << target;
    // Both error messages contain "secret" in a message or path, and neither may leak into the 500
    // body.
    EXPECT_EQ(r.body.find("secret"), std::string::npos) << target;
  }
}

// Three readers check that each snapshot from folders() has its folders under its own root, while
// the writer alternates 20000 times between two roots of different lengths.
TEST(Config, SwitchingTheRootNeverMixesFolders) {
  Config config("/data/a", "/res/schema/lesson.schema.json");
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const DataFolders f = config.folders();
        if (f.lessons_dir != f.root / "lessons" || f.exports_dir != f.root / "exports") ++mixed;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    config.switch_root(i % 2 ? "/data/a" : "/data/bien plus long/b");
  }
  while (reads < 1000) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mixed, 0);
  config.switch_root("/data/c");
  EXPECT_EQ(config.root(), "/data/c");
  EXPECT_EQ(config.lessons_dir(), "/data/c/lessons");
  EXPECT_EQ(config.exports_dir(), "/data/c/exports");
  // Switching the root leaves the schema path untouched.
  EXPECT_EQ(config.schema_path(), "/res/schema/lesson.schema.json");
}

class ResourceDir : public ::testing::Test {
 protected:
  // Any outside VELUMO_RESOURCE_DIR is set aside, so each test starts without it, and restored in
  // TearDown.
  void SetUp() override {
    const char* value = std::getenv("VELUMO_RESOURCE_DIR");
    if (value) saved_ = value;
    unsetenv("VELUMO_RESOURCE_DIR");
  }
  void TearDown() override {
    if (saved_) {
      setenv("VELUMO_RESOURCE_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("VELUMO_RESOURCE_DIR");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(ResourceDir, EnvironmentThenSourceTree) {
  // This test binary lies in the build tree, with no share/velumo beside it.
  EXPECT_EQ(find_resource_dir(), kSourceTree);
  // An empty value counts as unset.
  setenv("VELUMO_RESOURCE_DIR", "", 1);
  EXPECT_EQ(find_resource_dir(), kSourceTree);
  setenv("VELUMO_RESOURCE_DIR", "/opt/ailleurs/velumo", 1);
  EXPECT_EQ(find_resource_dir(), "/opt/ailleurs/velumo");
}

// Run in a copy of this binary placed as PREFIX/bin/web_test by the test below.
TEST_F(ResourceDir, ChildReportsInstalledFolder) {
  const char* expected = std::getenv("VELUMO_TEST_EXPECTED_RESOURCES");
  // Skipped in a normal run: only the spawned child gets the expected path.
  if (expected == nullptr) GTEST_SKIP() << "runs only inside InstalledBesideTheExecutable";
  EXPECT_EQ(find_resource_dir(), fs::path(expected));
}

TEST_F(ResourceDir, InstalledBesideTheExecutable) {
  TempDir prefix;
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "velumo" / "templates");
  const fs::path copy = prefix / "bin" / "web_test";
  // The running executable is copied to PREFIX/bin, so its installed-layout lookup sees
  // PREFIX/share/velumo.
  fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);

  const std::string expected =
      "VELUMO_TEST_EXPECTED_RESOURCES=" + (prefix / "share" / "velumo").string();
  std::vector<std::string> environment = {expected};
  for (char** e = environ; *e != nullptr; ++e) {
    // Every VELUMO_ variable is dropped, so only the layout beside the binary can decide the
    // result. The expected path goes first, as entry 0.
    if (std::string_view(*e).starts_with("VELUMO_")) continue;
    environment.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = copy.string();
  std::string filter = "--gtest_filter=ResourceDir.ChildReportsInstalledFolder";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid;
  // The child runs only the filtered test, and a zero exit status means its expectation passed.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Without templates/ there, the installed folder is not taken.
  fs::remove(prefix / "share" / "velumo" / "templates");
  const std::string fallback = "VELUMO_TEST_EXPECTED_RESOURCES=" + kSourceTree.string();
  // Entry 0 is swapped for the source-tree expectation. The child only reads it, so casting away
  // const for posix_spawn's char* array is harmless here.
  envp[0] = const_cast<char*>(fallback.c_str());
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace velumo::web
