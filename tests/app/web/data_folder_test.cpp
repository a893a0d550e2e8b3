// The data-folder endpoints through the in-process client, with a real DataLocation on
// temporary settings and data folders and a chooser that the test answers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/location/data_location.h"
#include "app/web/create_app.h"
#include "lib/http/client.h"
#include "tests/support/temp_dir.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using support::TempDir;

// Each test gets a sandbox holding the settings folder, the start-up root and whatever folders it
// chooses. The chooser returns answer_, so the test decides what the folder dialog answers.
class DataFolderEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are cleared before the location and app are built, so values from the
    // runner's environment play no part.
    unsetenv("VELUMO_DATA_DIR");
    unsetenv("VELUMO_SETTINGS_DIR");
    location_.emplace(sandbox_ / "settings");
    // "/bin/true" as file browser lets the open-folder endpoint succeed without opening anything.
    start({"/bin/true"});
    // The chooser reads answer_ when called, so tests can change it between requests.
    location_->set_chooser([this] { return answer_; });
  }

  // A new application on the start-up root whose file browser is `browser`.
  void start(std::vector<std::string> browser) {
    // A new app starts without a data location and outside native mode, so both are attached again
    // each time.
    app_ = create_app(sandbox_ / "startup", std::nullopt, Environment{.file_browser = browser});
    app_->config().set_data_location(&*location_);
    app_->config().set_native_app(true);
  }

  Json post(const std::string& path, Json body = Json::object()) {
    const http::Response response = client().post_json(path, body);
    last_status_ = response.status;
    // The status is kept aside so tests can compare the reply body and the status separately.
    return response.json();
  }
  // A fresh client on the current app_ means that, after start() replaces the app, requests go to
  // the new one.
  http::Client client() const { return http::Client(app_->http()); }

  TempDir sandbox_;
  // Kept optional so it is built in SetUp, after the environment variables are cleared.
  std::optional<location::DataLocation> location_;
  std::unique_ptr<WebApp> app_;
  std::optional<std::string> answer_;
  int last_status_ = 0;
};

TEST(DataFolderWithoutLauncher, BothEndpointsAreNotFound) {
  TempDir root;
  // Without a DataLocation attached, both folder endpoints answer 404.
  auto app = create_app(root.path());
  const http::Client client(app->http());
  for (const char* path : {"/settings/open-data-directory", "/settings/change-data-directory"}) {
    EXPECT_EQ(client.post_json(path, Json::object()).status, 404) << path;
  }
}

TEST_F(DataFolderEndpoints, CancelledOrEmptyChoiceChangesNothing) {
  // No answer and an empty answer both count as cancelling: status 200, unchanged root and no
  // settings file written.
  for (const std::optional<std::string>& answer : {std::optional<std::string>{}, {""}}) {
    answer_ = answer;
    EXPECT_EQ(post("/settings/change-data-directory"), Json({{"ok", false}, {"cancelled", true}}));
    EXPECT_EQ(last_status_, 200);
    EXPECT_EQ(app_->config().root(), sandbox_ / "startup");
    EXPECT_FALSE(location_->root());
    EXPECT_FALSE(fs::exists(location_->settings_file()));
  }
}

TEST_F(DataFolderEndpoints, UnusableFolderAnswers400AndKeepsTheSettings) {
  answer_ = (sandbox_ / "first").string();
  ASSERT_EQ(post("/settings/change-data-directory")["ok"], true);
  // The first choice writes the settings file. Its bytes are kept to prove the failed choice
  // leaves it unchanged.
  const std::string settings = support::read_file(location_->settings_file());

  support::write_file(sandbox_ / "a-file", "pas un dossier");
  answer_ = (sandbox_ / "a-file").string();
  const Json reply = post("/settings/change-data-directory");
  EXPECT_EQ(last_status_, 400);
  EXPECT_EQ(reply, Json({{"ok", false},
                         {"error",
                          "Ce dossier n’est pas accessible en écriture. Choisissez un "
                          "autre emplacement."}}));
  EXPECT_EQ(support::read_file(location_->settings_file()), settings);
  // The root stays at the first choice, in its canonical form.
  EXPECT_EQ(app_->config().root(), fs::canonical(sandbox_ / "first"));
}

TEST_F(DataFolderEndpoints, SuccessMovesTheWholeApplication) {
  // A lesson already in the new folder, which the next home page must list.
  const fs::path chosen = sandbox_ / "Données ç";
  Json lesson = lessons::EMPTY_LESSON;
  lesson["general"]["title"] = "Leçon déjà là";
  support::write_file(chosen / "lessons" / "deja-la.yaml",
                      "version: 1\ngeneral:\n  title: Leçon déjà là\n");
  answer_ = chosen.string();

  const Json reply = post("/settings/change-data-directory");
  ASSERT_EQ(last_status_, 200);
  const fs::path resolved = fs::canonical(chosen);
  EXPECT_EQ(reply, Json({{"ok", true}, {"path", resolved.string()}}));
  EXPECT_EQ(app_->config().root(), resolved);
  EXPECT_EQ(app_->config().lessons_dir(), resolved / "lessons");
  EXPECT_EQ(app_->config().exports_dir(), resolved / "exports");
  EXPECT_EQ(location_->root(), resolved);

  const http::Response home = client().get("/");
  EXPECT_EQ(home.status, 200);
  EXPECT_NE(home.body.find(resolved.string()), std::string::npos);
  EXPECT_NE(home.body.find("deja-la"), std::string::npos);

  // Saving twice archives into the new folder.
  Json created = post("/api/lessons", {{"lesson", lesson}});
  ASSERT_EQ(last_status_, 200) << created.dump();
  lesson["general"]["level"] = "9H";
  // The second save passes the first's revision, so the replaced version is archived under the new
  // root, and the start-up root gets no archives.
  post("/api/lessons",
       {{"lesson", lesson}, {"slug", created["slug"]}, {"revision", created["revision"]}});
  ASSERT_EQ(last_status_, 200);
  EXPECT_FALSE(fs::is_empty(resolved / "archives"));
  EXPECT_FALSE(fs::exists(sandbox_ / "startup" / "archives"));
}

// Whatever moves the location (the launcher, the setup page, another endpoint), the next
// request works in its folder: nothing has to copy the root into the configuration.
TEST_F(DataFolderEndpoints, TheDataRootFollowsTheLocationAlone) {
  EXPECT_EQ(app_->config().root(), sandbox_ / "startup");
  for (const char* name : {"direct-a", "direct-b"}) {
    const fs::path folder = sandbox_ / name;
    Json existing = lessons::EMPTY_LESSON;
    existing["general"]["title"] = std::string("Leçon de ") + name;
    support::write_file(folder / "lessons" / (std::string(name) + ".yaml"),
                        lessons::LessonStore::dump(existing));
    // The location is moved directly, without the endpoint, and the configuration's folders must
    // follow it alone.
    const fs::path resolved = location_->select(folder);

    const DataFolders folders = app_->config().folders();
    EXPECT_EQ(folders.root, resolved);
    EXPECT_EQ(folders.lessons_dir, resolved / "lessons");
    EXPECT_EQ(folders.exports_dir, resolved / "exports");
    const std::string home = client().get("/").body;
    EXPECT_NE(home.find("Leçon de " + std::string(name)), std::string::npos) << name;
    EXPECT_NE(home.find(resolved.string()), std::string::npos) << name;

    Json lesson = lessons::EMPTY_LESSON;
    lesson["general"]["title"] = std::string("Nouvelle ") + name;
    const Json created = post("/api/lessons", {{"lesson", lesson}});
    ASSERT_EQ(last_status_, 200) << created.dump();
    EXPECT_TRUE(fs::exists(resolved / "lessons" / (created["slug"].get<std::string>() + ".yaml")));
  }
  // After moving to direct-b, direct-a's lesson is no longer listed, and the start-up lessons
  // folder stays empty throughout.
  EXPECT_EQ(client().get("/").body.find("Leçon de direct-a"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(sandbox_ / "startup" / "lessons"));
}

TEST_F(DataFolderEndpoints, BrowserModeTakesThePathFromTheBody) {
  // Outside native mode the chooser is never asked: no path in the body means cancelled, and a
  // typed path is used in canonical form.
  app_->config().set_native_app(false);
  answer_ = (sandbox_ / "never-asked").string();
  EXPECT_EQ(post("/settings/change-data-directory"), Json({{"ok", false}, {"cancelled", true}}));
  const Json reply =
      post("/settings/change-data-directory", {{"path", (sandbox_ / "typed").string()}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(app_->config().root(), fs::canonical(sandbox_ / "typed"));
  EXPECT_FALSE(fs::exists(sandbox_ / "never-asked"));
}

TEST_F(DataFolderEndpoints, OpenFolderReportsTheCommandsOutcome) {
  answer_ = (sandbox_ / "data").string();
  post("/settings/change-data-directory");
  EXPECT_EQ(post("/settings/open-data-directory"), Json({{"ok", true}}));
  // Restarting with "/bin/false" makes the command fail, which the endpoint reports as 500 with a
  // message.
  start({"/bin/false"});
  EXPECT_EQ(post("/settings/open-data-directory"),
            Json({{"ok", false}, {"error", "Impossible d’ouvrir le dossier."}}));
  EXPECT_EQ(last_status_, 500);
}

}  // namespace
}  // namespace velumo::web
