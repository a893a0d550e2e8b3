// The local-access guard and the browser-mode start, through real sockets on the built binary.

#include "app/desktop/guard.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <set>

#include "tests/support/running_velumo.h"
#include "tests/support/temp_dir.h"

namespace velumo::testing {
namespace {

using support::RunningVelumo;
using support::TempDir;

// Wraps an HTTP client aimed at the running program's loopback port. Redirects are not followed,
// so tests see the 302 and its Location, and the reference to the program means a Session must not
// outlive it.
class Session {
 public:
  explicit Session(const RunningVelumo& app) : app_(app), client_("127.0.0.1", app.port()) {
    client_.set_follow_location(false);
  }

  // The session cookie's value is the launch token itself.
  std::string cookie() const { return "velumo_session=" + app_.token(); }
  // The one origin the server accepts for requests other than GET; the same port under localhost
  // is refused.
  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(app_.port()); }

  httplib::Result get(const std::string& path, httplib::Headers headers = {}) {
    return client_.Get(path, headers);
  }
  // Posts JSON, with "{}" as the body unless one is given.
  httplib::Result post(const std::string& path, httplib::Headers headers,
                       const std::string& body = "{}") {
    return client_.Post(path, headers, body, "application/json");
  }
  // Adds the session cookie to a copy of the given headers.
  httplib::Headers with_cookie(httplib::Headers extra = {}) const {
    extra.emplace("Cookie", cookie());
    return extra;
  }

 private:
  const RunningVelumo& app_;
  httplib::Client client_;
};

// Two programs started side by side each print one line with a loopback bootstrap address and a
// 43-character token in the URL-safe alphabet, and their tokens differ.
TEST(BrowserStart, PrintsOneAddressWithAFreshUrlSafeToken) {
  RunningVelumo first;
  RunningVelumo second;
  const std::regex line(
      R"(^Velumo est prêt : http://127\.0\.0\.1:\d+/bootstrap\?token=[A-Za-z0-9_-]{43}\n$)");
  EXPECT_TRUE(std::regex_match(first.ready_line(), line)) << first.ready_line();
  EXPECT_EQ(first.token().size(), 43u);
  EXPECT_NE(first.token(), second.token());
}

// One startup folder exists while the program runs and none after it stops with status 0.
TEST(BrowserStart, StartupFolderLivesAsLongAsTheProgram) {
  RunningVelumo app;
  EXPECT_EQ(app.startup_folders().size(), 1u);
  EXPECT_EQ(app.stop(), 0);
  EXPECT_TRUE(app.startup_folders().empty());
}

// With no data folder, the valid bootstrap sets the cookie (HttpOnly, SameSite=Strict, Path=/) and
// sends the browser to /setup. With the cookie, only /setup and the script under /static/ are
// served; every other GET and POST, including /setup/ and bare /static, is redirected to /setup.
TEST(Guard, FirstStartSendsEverythingToSetup) {
  RunningVelumo app;
  Session session(app);

  auto bootstrap = session.get("/bootstrap?token=" + app.token());
  ASSERT_TRUE(bootstrap);
  EXPECT_EQ(bootstrap->status, 302);
  EXPECT_EQ(bootstrap->get_header_value("Location"), "/setup");
  const std::string set_cookie = bootstrap->get_header_value("Set-Cookie");
  EXPECT_NE(set_cookie.find("velumo_session=" + app.token()), std::string::npos);
  EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(set_cookie.find("Path=/"), std::string::npos);

  struct Case {
    std::string method, path;
    int status;
    std::string location;
  };
  const std::vector<Case> cases = {
      {"GET", "/", 302, "/setup"},
      {"GET", "/semainier", 302, "/setup"},
      {"GET", "/setup", 200, ""},
      {"GET", "/setup/", 302, "/setup"},
      {"GET", "/static/teaching-tools.js", 200, ""},
      {"GET", "/static", 302, "/setup"},
      {"POST", "/api/lessons", 302, "/setup"},
      {"POST", "/settings/open-data-directory", 302, "/setup"},
  };
  for (const Case& c : cases) {
    auto result = c.method == "GET" ? session.get(c.path, session.with_cookie())
                                    : session.post(c.path, session.with_cookie());
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.method << " " << c.path;
    if (!c.location.empty()) {
      EXPECT_EQ(result->get_header_value("Location"), c.location) << c.path;
    }
  }
  // The endpoint that chooses the folder is served (without a path: a cancelled choice).
  auto choose = session.post("/settings/change-data-directory", session.with_cookie());
  ASSERT_TRUE(choose);
  EXPECT_EQ(choose->status, 200);
  EXPECT_EQ(choose->body, R"({"ok":false,"cancelled":true})");
}

// What the server admits beyond its connection limit: only the window's own requests.
TEST(Guard, LaunchTokenIsRecognisedOnlyWhereTheWindowCarriesIt) {
  const std::string token = "jeton-de-lancement";
  struct Case {
    std::string target;
    http::Headers headers;
    bool carries;
  };
  // The token counts only as the exact velumo_session cookie value, anywhere in the Cookie header,
  // or as the token query of /bootstrap; a truncated value, another cookie name, another path's
  // query or another header do not count.
  const std::vector<Case> cases = {
      {"/", {{"Cookie", "velumo_session=jeton-de-lancement"}}, true},
      {"/", {{"Cookie", "autre=1; velumo_session=jeton-de-lancement"}}, true},
      {"/bootstrap?token=jeton-de-lancement", {}, true},
      {"/", {}, false},
      {"/", {{"Cookie", "velumo_session=jeton-de-lancemen"}}, false},
      {"/", {{"Cookie", "session=jeton-de-lancement"}}, false},
      {"/?token=jeton-de-lancement", {}, false},
      {"/bootstrap?token=jeton", {}, false},
      {"/", {{"X-Token", "jeton-de-lancement"}}, false},
  };
  for (const Case& c : cases) {
    // carries_launch_token works on an http::Request built in memory, so this test needs no
    // running server.
    EXPECT_EQ(desktop::carries_launch_token(http::Request::make("GET", c.target, c.headers), token),
              c.carries)
        << c.target;
  }
}

// Without a cookie carrying the exact token, every path answers 403, even /setup and static files;
// an empty, shortened or lengthened token is refused, and so is a bootstrap with a wrong or
// missing token.
TEST(Guard, RefusesRequestsWithoutTheLaunchCookie) {
  RunningVelumo app;
  Session session(app);
  const std::vector<std::pair<std::string, httplib::Headers>> cases = {
      {"/setup", {}},
      {"/static/teaching-tools.js", {}},
      {"/", {{"Cookie", "velumo_session="}}},
      {"/", {{"Cookie", "velumo_session=" + app.token().substr(1)}}},
      {"/", {{"Cookie", "velumo_session=" + app.token() + "x"}}},
      {"/bootstrap?token=wrong", {}},
      {"/bootstrap", {}},
  };
  for (const auto& [path, headers] : cases) {
    auto result = session.get(path, headers);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 403) << path;
  }
}

// A wrong bootstrap token with a valid cookie is treated like any other path: it is redirected to
// /setup when there is no folder, and it answers 404 once a folder is set.
TEST(Guard, WrongBootstrapTokenWithAValidCookieFallsThrough) {
  {
    RunningVelumo no_folder;
    Session session(no_folder);
    auto result = session.get("/bootstrap?token=wrong", session.with_cookie());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->get_header_value("Location"), "/setup");
  }
  // The data folder is created outside the block so it still exists while the program inside the
  // block runs.
  const TempDir data("velumo-test-data-");
  {
    RunningVelumo with_folder({.data_dir = data.path()});
    Session session(with_folder);
    auto wrong = session.get("/bootstrap?token=wrong", session.with_cookie());
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 404);
    // The right token again: the redirect, now to the home page, and the cookie once more.
    auto again = session.get("/bootstrap?token=" + with_folder.token(), session.with_cookie());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 302);
    EXPECT_EQ(again->get_header_value("Location"), "/");
    EXPECT_NE(again->get_header_value("Set-Cookie").find(with_folder.token()), std::string::npos);
    auto home = session.get("/", session.with_cookie());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
  }
}

// Requests other than GET are refused with 403 when their Origin differs from the program's own
// origin, including "null" and localhost with the same port; a missing Origin is allowed, and a
// GET is not checked. The "not json" body makes accepted posts fail in some other way, so the test
// only checks that they are not refused with 403.
TEST(Guard, ChecksTheOriginOfEveryRequestButGet) {
  const TempDir data("velumo-test-data-");
  {
    RunningVelumo app({.data_dir = data.path()});
    Session session(app);
    // Uses the next port, wrapping to 1 after 65535, so the origin never matches the program's own
    // port.
    const std::string other_port =
        "http://127.0.0.1:" + std::to_string(app.port() == 65535 ? 1 : app.port() + 1);
    struct Case {
      std::string method;
      std::optional<std::string> origin;
      bool refused;
    };
    const std::vector<Case> cases = {
        {"POST", std::nullopt, false},
        {"POST", session.own_origin(), false},
        {"POST", other_port, true},
        {"POST", "null", true},
        {"POST", "http://localhost:" + std::to_string(app.port()), true},
        {"GET", "http://evil.example", false},
    };
    for (const Case& c : cases) {
      httplib::Headers headers = session.with_cookie();
      if (c.origin) headers.emplace("Origin", *c.origin);
      auto result = c.method == "GET" ? session.get("/", headers)
                                      : session.post("/api/lessons", headers, "not json");
      ASSERT_TRUE(result);
      if (c.refused) {
        EXPECT_EQ(result->status, 403) << c.origin.value_or("(none)");
      } else {
        EXPECT_NE(result->status, 403) << c.origin.value_or("(none)");
      }
    }
  }
}

}  // namespace
}  // namespace velumo::testing
