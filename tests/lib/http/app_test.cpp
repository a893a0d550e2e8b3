/*
 * Drives an http::App through an in-process Client, with no network involved. The fixture
 * registers routes whose handlers echo their decoded parameters. It also serves a static folder
 * inside a temporary directory, with a secret file beside the folder and symlinks pointing in and
 * out of it. The tests check routing by method and pattern, 404 and 405 replies with Allow
 * headers, and pattern validation at registration. They also check static serving and its
 * containment, the before hook, hidden failure text, HttpError replies, the exception translator,
 * and the JSON body rule.
 */
#include "lib/http/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "lib/http/client.h"
#include "lib/http/json_body.h"
#include "tests/support/temp_dir.h"

namespace http {
namespace {

namespace fs = std::filesystem;

// Turns a whole absolute path into one path segment by encoding each '/' as %2F.
std::string slashes_encoded(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '/' ? std::string("%2F") : std::string(1, c);
  return out;
}

// A distinct exception type, so the translator can catch it alone. Without a translator it gives a
// 500.
struct Missing : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    // secret.txt sits beside static, not inside it. link-out.txt points out to it, and link-in.js
    // points to a file inside the folder.
    fs::create_directories(root_ / "static" / "flags");
    write(root_ / "static" / "teaching-tools.js", "window.tools = 1;\n");
    write(root_ / "static" / "flags" / "vd.svg", "<svg/>");
    write(root_ / "secret.txt", "SECRET");
    fs::create_symlink(root_ / "secret.txt", root_ / "static" / "link-out.txt");
    fs::create_symlink(root_ / "static" / "teaching-tools.js", root_ / "static" / "link-in.js");

    // Each echo handler returns its name plus the slug, filename and path parameters. A route has
    // at most one of them, so the body shows that one decoded value, and "index:" shows that a
    // missing parameter adds nothing.
    const auto echo = [](std::string name) {
      return [name](const Request& r) {
        return html_response(name + ":" + r.param("slug") + r.param("filename") + r.param("path"));
      };
    };
    app_.route("GET", "/", "index", echo("index"));
    app_.route("GET", "/lesson/{slug}", "edit", echo("edit"));
    // Counts how many calls reach the handler and returns the parsed body, which tests use to see
    // whether the before hook let a request through.
    app_.route("POST", "/api/lessons", "save_lesson", [this](const Request& r) {
      ++handled_;
      return json_response(require_json(r));
    });
    app_.route("POST", "/api/lessons/{slug}/delete", "delete_lesson", echo("delete"));
    app_.route("GET", "/exports/{filename}", "download_export", echo("download"));
    app_.route("GET", "/files/{path}", "files", echo("files"));
    app_.route("GET", "/boom", "boom", [](const Request&) -> Response {
      // The message holds a path-like detail that a 500 reply must not expose.
      throw std::runtime_error("secret detail /home/user/lessons");
    });
    app_.route("GET", "/missing", "missing",
               [](const Request&) -> Response { throw Missing("x"); });
    app_.route("GET", "/teapot", "teapot", [](const Request&) -> Response {
      // HttpError carries a complete response, which is sent in place of a 500.
      throw HttpError(json_response({{"error", "non"}}, 418));
    });
    // Registered last, as the route named "static" with pattern /static/{path}.
    app_.serve_static("/static/", root_ / "static");
  }

  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Members are initialised in declaration order. client_ is built from app_, so app_ must be
  // declared before it.
  const velumo::support::TempDir temp_{"http-app-test-"};
  fs::path root_;
  App app_;
  Client client_{app_};
  std::atomic<int> handled_{0};
};

// These cases show that HEAD is answered by a GET route and that the query string is ignored. A
// percent-encoded path is decoded after matching, so "/le%73son" still reaches the lesson route. A
// single segment refuses an encoded slash, a NUL byte or emptiness. {path} spans segments but
// refuses empty or doubled slashes. A wrong method gives 405 with an Allow header listing the
// allowed methods.
TEST_F(AppTest, RoutesByMethodAndPattern) {
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;  // checked when the status is 200
    std::string allow = {};
  } cases[] = {
      {"GET", "/", 200, "index:"},
      {"HEAD", "/", 200, "index:"},
      {"GET", "/?x=1", 200, "index:"},
      {"GET", "/nope", 404, ""},
      {"GET", "/bootstrap?token=x", 404, ""},
      {"GET", "//", 404, ""},
      {"GET", "*", 404, ""},
      {"GET", "/lesson/dict%C3%A9e", 200, "edit:dictée"},
      {"GET", "/le%73son/abc", 200, "edit:abc"},
      {"GET", "/lesson/", 404, ""},
      {"GET", "/lesson/a/b", 404, ""},
      {"GET", "/lesson/a%2Fb", 404, ""},
      {"GET", "/lesson/a%00b", 404, ""},
      {"GET", "/lesson/abc/", 404, ""},
      {"POST", "/api/lessons/abc/delete", 200, "delete:abc"},
      {"POST", "/api/lessons//delete", 404, ""},
      {"GET", "/exports/semainier-fr-2026-semaine-1.pdf", 200,
       "download:semainier-fr-2026-semaine-1.pdf"},
      {"GET", "/exports/a%2F..%2Fb.pdf", 404, ""},
      {"GET", "/files/a/b/c.txt", 200, "files:a/b/c.txt"},
      {"GET", "/files/a%20b/%C3%A7", 200, "files:a b/ç"},
      {"GET", "/files/a%2Fb", 404, ""},
      {"GET", "/files/a//b", 404, ""},
      {"GET", "/files/", 404, ""},
      {"GET", "/api/lessons", 405, "", "POST"},
      {"PUT", "/", 405, "", "GET, HEAD"},
      {"DELETE", "/lesson/abc", 405, "", "GET, HEAD"},
      {"POST", "/static/teaching-tools.js", 405, "", "GET, HEAD"},
  };
  for (const Case& c : cases) {
    const Response r = client_.send(Request::make(c.method, c.target));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
    // Allow is checked in every case, and must be empty whenever the status is not 405.
    EXPECT_EQ(r.header("Allow"), c.allow) << c.method << " " << c.target;
  }
}

TEST_F(AppTest, RejectsMalformedPatterns) {
  App app;
  // Patterns must start with '/'. {path} may only be the last segment. A placeholder must have a
  // name and fill its whole segment. All are refused when the route is registered.
  EXPECT_THROW(app.route("GET", "x", "n", nullptr), std::invalid_argument);
  EXPECT_THROW(app.route("GET", "/a/{path}/b", "n", nullptr), std::invalid_argument);
  EXPECT_THROW(app.route("GET", "/a/{}", "n", nullptr), std::invalid_argument);
  EXPECT_THROW(app.route("GET", "/a/x{slug}", "n", nullptr), std::invalid_argument);
}

TEST_F(AppTest, KeepsRouteNamesInOrder) {
  ASSERT_GE(app_.routes().size(), 3u);
  EXPECT_EQ(app_.routes()[0].name, "index");
  EXPECT_EQ(app_.routes()[1].pattern, "/lesson/{slug}");
  EXPECT_EQ(app_.routes().back().name, "static");
  EXPECT_EQ(app_.routes().back().pattern, "/static/{path}");
}

// The Content-Type follows the file extension. The path is percent-decoded and the query is
// ignored. A symlink whose target is inside the folder is served.
TEST_F(AppTest, ServesStaticFilesWithTheirType) {
  struct Case {
    std::string target;
    std::string type;
    std::string body;
  } cases[] = {
      {"/static/teaching-tools.js", "text/javascript; charset=utf-8", "window.tools = 1;\n"},
      {"/static/flags/vd.svg", "image/svg+xml", "<svg/>"},
      {"/static/fl%61gs/vd.svg?v=2", "image/svg+xml", "<svg/>"},
      {"/static/link-in.js", "text/javascript; charset=utf-8", "window.tools = 1;\n"},
  };
  for (const Case& c : cases) {
    const Response r = client_.get(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.header("Content-Type"), c.type) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

TEST_F(AppTest, NeverServesOutsideTheStaticFolder) {
  // Each target must give 404 and no secret text. The list covers dot segments (raw, encoded and
  // double-encoded, since paths are decoded only once), backslashes, absolute paths, NUL bytes, an
  // outward symlink, single-dot segments, the folder itself, and "/static" without its slash.
  const std::string hostile[] = {
      "/static/../secret.txt",
      "/static/%2e%2e/secret.txt",
      "/static/%2E%2E/secret.txt",
      "/static/..%2fsecret.txt",
      "/static/%2e%2e%2fsecret.txt",
      "/static/flags/../../secret.txt",
      "/static/flags/%2e%2e/%2e%2e/secret.txt",
      "/static/..\\secret.txt",
      "/static/..%5csecret.txt",
      "/static/flags/..%5c..%5csecret.txt",
      "/static//etc/passwd",
      "/static/%2fetc%2fpasswd",
      "/static/" + slashes_encoded((root_ / "secret.txt").string()),
      "/static/teaching-tools.js%00.png",
      "/static/%00",
      "/static/%252e%252e/secret.txt",
      "/static/%25252e%25252e/secret.txt",
      "/static/link-out.txt",
      "/static/./teaching-tools.js",
      "/static/%2e/teaching-tools.js",
      "/static/",
      "/static/flags",
      "/static/flags/",
      "/static",
  };
  for (const std::string& target : hostile) {
    const Response r = client_.get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << target;
  }
}

TEST_F(AppTest, StaticFolderMissingGives404) {
  App app;
  // A static folder that does not exist gives 404 for every file, not an error.
  app.serve_static("/static/", root_ / "nowhere");
  EXPECT_EQ(Client(app).get("/static/teaching-tools.js").status, 404);
}

TEST_F(AppTest, BeforeHookAnswersInsteadOfHandlers) {
  std::vector<std::string> seen;
  // The hook sees every request, including static files and unknown paths, before routing. A
  // response it returns is sent instead of any handler's.
  app_.set_before([&seen](const Request& r) -> std::optional<Response> {
    seen.push_back(r.path);
    if (r.path == "/bootstrap") return redirect("/setup");
    if (!r.cookie("session")) return standard_reply(403);
    return std::nullopt;
  });
  const Headers with_cookie = {{"Cookie", "session=1"}};
  EXPECT_EQ(client_.get("/bootstrap?token=t").status, 302);
  EXPECT_EQ(client_.get("/static/teaching-tools.js").status, 403);
  EXPECT_EQ(client_.post_json("/api/lessons", {{"a", 1}}).status, 403);
  EXPECT_EQ(client_.get("/nope").status, 403);
  // None of the four refused requests reached a handler.
  EXPECT_EQ(handled_, 0);
  EXPECT_EQ(client_.get("/static/teaching-tools.js", with_cookie).status, 200);
  EXPECT_EQ(client_.post_json("/api/lessons", {{"a", 1}}, with_cookie).status, 200);
  EXPECT_EQ(handled_, 1);
  EXPECT_EQ(client_.get("/nope", with_cookie).status, 404);
  // The hook ran on all seven requests: four without the cookie and three with it.
  EXPECT_EQ(seen.size(), 7u);
}

TEST_F(AppTest, FailuresNeverShowTheirText) {
  const Response boom = client_.get("/boom");
  EXPECT_EQ(boom.status, 500);
  EXPECT_EQ(boom.body.find("secret"), std::string::npos);
  EXPECT_EQ(boom.body.find("/home/user"), std::string::npos);
  // A handler exception gives a generic HTML 500 that does not include the exception's text.
  EXPECT_EQ(boom.header("Content-Type"), "text/html; charset=utf-8");

  app_.set_before([](const Request& r) -> std::optional<Response> {
    // An exception thrown by the hook itself is hidden the same way.
    if (r.path == "/hook-fails") throw std::logic_error("hook detail");
    return std::nullopt;
  });
  const Response hook = client_.get("/hook-fails");
  EXPECT_EQ(hook.status, 500);
  EXPECT_EQ(hook.body.find("hook detail"), std::string::npos);
}

TEST_F(AppTest, HttpErrorsAndTranslatedExceptionsGiveTheirReply) {
  EXPECT_EQ(client_.get("/teapot").status, 418);
  EXPECT_EQ(client_.get("/teapot").json()["error"], "non");
  // Until a translator is set, Missing is an ordinary failure and gives 500.
  EXPECT_EQ(client_.get("/missing").status, 500);
  // The translator maps Missing to 404. Returning nullopt for anything else leaves the default
  // 500, as /boom shows.
  app_.set_exception_translator([](std::exception_ptr error) -> std::optional<Response> {
    try {
      std::rethrow_exception(error);
    } catch (const Missing&) {
      return standard_reply(404);
    } catch (...) {
      return std::nullopt;
    }
  });
  EXPECT_EQ(client_.get("/missing").status, 404);
  EXPECT_EQ(client_.get("/boom").status, 500);
}

TEST_F(AppTest, JsonBodyRuleReachesTheClient) {
  // A wrong content type gives 415 and an empty JSON body gives 400. On success the body is echoed
  // with its member order and UTF-8 text unchanged.
  EXPECT_EQ(client_.post("/api/lessons", "{}", "text/plain").status, 415);
  EXPECT_EQ(client_.post("/api/lessons", "", "application/json").status, 400);
  const Response ok = client_.post("/api/lessons", "{\"b\":1,\"a\":\"é\"}", "application/json");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "{\"b\":1,\"a\":\"é\"}");
}

}  // namespace
}  // namespace http
