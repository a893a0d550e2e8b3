/*
 * Renders the /setup page through an in-process HTTP client against an app built on a temporary
 * data folder, and checks its frame, its error box and the static files it references. SetUp
 * builds a new app for each test. Tests that need a data-location error hand the app's config a
 * pointer to a local DataLocation and clear it again once the page is fetched.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/location/data_location.h"
#include "app/web/create_app.h"
#include "lib/http/client.h"
#include "tests/support/temp_dir.h"

namespace velumo::web {
namespace {

using support::TempDir;
using support::write_file;

class SetupPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared first, so the tests do not depend on a VELUMO_DATA_DIR set in the shell that runs
    // them.
    unsetenv("VELUMO_DATA_DIR");
    app_ = create_app(data_.path(), VELUMO_SOURCE_DIR);
  }

  // Fetches the page and checks the status and HTML content type on every call.
  std::string page() {
    const http::Response r = http::Client(app_->http()).get("/setup");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    return r.body;
  }

  TempDir data_;
  std::unique_ptr<WebApp> app_;
};

TEST_F(SetupPage, RendersTheFrameAndTheChoiceWithoutError) {
  const std::string html = page();
  for (const char* expected : {
           "<html lang=\"fr\">",
           "<title>Choisir le dossier de données · Velumo</title>",
           "<span class=\"brand-name\">Velumo</span>",
           "<a href=\"/\">Accueil</a>",
           "<a href=\"/semainier\">Semainier</a>",
           "<a href=\"/new\">Nouvelle leçon</a>",
           "Choisir le dossier…</button>",
           "<label for=\"folder-path\">",
           "aria-live=\"polite\"",
       }) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(html.find("message-error"), std::string::npos);
  // No leftover {{ means every template tag was filled in.
  EXPECT_EQ(html.find("{{"), std::string::npos);
}

TEST_F(SetupPage, ShowsTheDataLocationError) {
  struct Case {
    std::string settings;
    std::string_view message;
  } cases[] = {
      {"[1]", location::kUnusableFolderMessage},
      {"{\"data_directory\": \"" + (data_ / "absent").string() + "\"}",
       location::kMissingFolderMessage},
  };
  // A settings.json that is valid JSON but not an object gives the unusable-folder message; one
  // naming a folder that does not exist gives the missing-folder message.
  for (const Case& c : cases) {
    TempDir settings;
    write_file(settings / "settings.json", c.settings);
    location::DataLocation data_location(settings.path());
    ASSERT_EQ(data_location.error(), c.message);
    // set_data_location takes a pointer to this local, so it is reset to nullptr before
    // data_location is destroyed at the end of the iteration.
    app_->config().set_data_location(&data_location);
    const std::string html = page();
    app_->config().set_data_location(nullptr);

    // The message is searched from the box onwards, so a copy elsewhere on the page would not
    // count.
    const size_t box = html.find("message-error");
    ASSERT_NE(box, std::string::npos) << c.settings;
    // The message is escaped like any value: its apostrophe is U+2019, left as it is.
    EXPECT_NE(html.find(std::string(c.message), box), std::string::npos) << c.settings;
  }
}

TEST_F(SetupPage, NoErrorWhenTheLocationHasNone) {
  TempDir settings;
  location::DataLocation data_location(settings.path());
  // An empty settings folder yields no error.
  ASSERT_EQ(data_location.error(), "");
  app_->config().set_data_location(&data_location);
  EXPECT_EQ(page().find("message-error"), std::string::npos);
  app_->config().set_data_location(nullptr);
}

TEST_F(SetupPage, EveryAssetItLoadsIsServed) {
  const std::string html = page();
  // Captures every src or href value that starts with /static/; the set removes duplicates.
  const std::regex reference(R"((?:src|href)="(/static/[^"]+)\")");
  std::set<std::string> assets;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
       it != std::sregex_iterator(); ++it) {
    assets.insert((*it)[1]);
  }
  // These three must be among the references.
  EXPECT_TRUE(assets.count("/static/teaching-tools.js"));
  EXPECT_TRUE(assets.count("/static/velumo.css"));
  EXPECT_TRUE(assets.count("/static/setup.js"));
  const http::Client client(app_->http());
  for (const std::string& asset : assets) {
    // Each collected reference must be served, so a renamed or missing static file fails here.
    EXPECT_EQ(client.get(asset).status, 200) << asset;
  }
}

}  // namespace
}  // namespace velumo::web
