// Hostile requests against the real program through a real socket: wrong credentials,
// malformed and oversized requests, deep nesting, invalid UTF-8, path traversal and header
// injection. The server must refuse each with a 4xx (never a 500 or a crash), leak neither
// files outside its folders nor where its data lives, and keep serving the window.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/running_velumo.h"
#include "tests/support/temp_dir.h"

namespace velumo::reliability {
namespace {

namespace fs = std::filesystem;
using support::RunningVelumo;

// Written into every planted file outside the served content; finding it in any reply means such a
// file was read.
constexpr const char* kSecret = "SECRET-7f3a9c";

// status comes from the status line, head is everything before the first blank line, body
// everything after it.
struct Reply {
  int status = 0;  // 0: the connection closed without a status line
  std::string head;
  std::string body;
};

// A connection to the server on which raw bytes are written exactly as given.
class RawConnection {
 public:
  // Connects over IPv4 loopback to `port`; throws if the socket cannot be made or the connection
  // is refused.
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect");
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends what it can; the server may close early on a request it refuses.
  void send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return
      // instead of SIGPIPE, which would kill the test process; the loop then stops and the rest is
      // dropped.
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  // Reads until the server closes or `limit` passes.
  Reply receive(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Gathers every byte until EOF, an error or the deadline, each poll waiting only for the time
    // still left. Requests built by request() carry Connection: close, so a complete reply ends
    // with EOF long before the 20 s limit.
    std::string raw;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd poller{fd_, POLLIN, 0};
      if (::poll(&poller, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[65536];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    Reply reply;
    // Without a blank line (a reply cut off, or none at all) head takes the whole input and body
    // stays empty.
    const auto end_of_head = raw.find("\r\n\r\n");
    reply.head = raw.substr(0, end_of_head);
    if (end_of_head != std::string::npos) reply.body = raw.substr(end_of_head + 4);
    // Only an HTTP/1.1 status line counts: for "HTTP/1.1 404 Not Found" the three characters after
    // the 9-byte prefix give 404. Anything else leaves status 0.
    if (raw.starts_with("HTTP/1.1 ") && raw.size() >= 12)
      reply.status = std::stoi(raw.substr(9, 3));
    return reply;
  }

 private:
  int fd_ = -1;
};

class HostileTest : public ::testing::Test {
 protected:
  // One server serves every test in the suite, so the files planted here and anything a test
  // changes are seen by the tests after it.
  static void SetUpTestSuite() {
    // The data folder sits inside a parent that holds a secret: any traversal that escapes
    // the lessons, exports or static folders by one or two levels would find it.
    parent_ = new support::TempDir("velumo-test-hostile-");
    // Layout: parent/secret.pdf, parent/data/secret.pdf, data/secret.yaml and
    // data/lessons/secret.txt, each holding kSecret, one or two levels from the served folders.
    data_ = new fs::path(*parent_ / "data");
    fs::create_directories(*data_ / "lessons");
    fs::create_directories(*data_ / "exports");
    for (const fs::path& place : {*parent_ / "secret.pdf", *data_ / "secret.pdf",
                                  *data_ / "secret.yaml", *data_ / "lessons" / "secret.txt"}) {
      std::ofstream(place) << kSecret;
    }
    // The one real export, used to show that refusing escapes does not also block legitimate
    // downloads.
    std::ofstream(*data_ / "exports" / "fiche.pdf") << "%PDF-1.4 fiche";
    // Lesson files that a sync client or another program could leave: the home page lists
    // them (as invalid) on every visit, so reading them must neither crash nor fail the list.
    std::ofstream(*data_ / "lessons" / "profonde.yaml")
        << "general: " << std::string(100000, '[') << std::string(100000, ']') << "\n";
    // profonde.yaml above nests 100000 brackets; this title holds the bytes 0xff 0xfe, which are
    // never valid UTF-8.
    std::ofstream(*data_ / "lessons" / "bizarre.yaml") << "general:\n  title: \"\xff\xfe\"\n";
    // Anchor `a` holds 10 items and each later anchor up to `k` refers five times to the one
    // before, so expanding every alias would give 10 × 5^10 = 97,656,250 items from a few hundred
    // bytes.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char c = 'b'; c <= 'k'; ++c) {
      laughs += std::string(1, c) + ": &" + c + " [*" + char(c - 1) + ", *" + char(c - 1) + ", *" +
                char(c - 1) + ", *" + char(c - 1) + ", *" + char(c - 1) + "]\n";
    }
    std::ofstream(*data_ / "lessons" / "rires.yaml") << laughs;
    // Started only after the files exist, so its first listing already meets them.
    app_ = new RunningVelumo({.data_dir = *data_});
  }
  // Deleted in reverse order: the server is stopped before the folders it uses are removed.
  static void TearDownTestSuite() {
    delete app_;
    delete data_;
    delete parent_;
  }

  // cookie() carries the launch token as the window would; host() names the loopback address and
  // the server's port.
  static std::string cookie() { return "Cookie: velumo_session=" + app_->token() + "\r\n"; }
  static std::string host() { return "Host: 127.0.0.1:" + std::to_string(app_->port()) + "\r\n"; }

  // A fresh connection per request, so a request that makes the server close cannot affect the
  // next one.
  static Reply exchange(const std::string& request) {
    RawConnection connection(app_->port());
    connection.send(request);
    return connection.receive();
  }

  // A complete request with the window's credentials unless `headers` says otherwise.
  static std::string request(const std::string& method, const std::string& target,
                             const std::string& headers = cookie(), const std::string& body = "",
                             const std::string& type = "application/json") {
    // Passing "" as `headers` sends no credentials at all. Only non-GET requests get Content-Type
    // and Content-Length, and every request asks for Connection: close so that receive() returns
    // as soon as the reply is complete.
    std::string text = method + " " + target + " HTTP/1.1\r\n" + host() + headers;
    if (method != "GET") {
      text +=
          "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "Connection: close\r\n\r\n" + body;
  }

  // The window's own request still gets through.
  static void expect_still_serving() {
    // A plain authenticated GET of the home page must still return 200 after whatever came before.
    const Reply reply = exchange(request("GET", "/"));
    EXPECT_EQ(reply.status, 200) << "the server stopped serving the window";
  }

  static void expect_nothing_leaked(const Reply& reply) {
    // Head and body are searched together, as they went over the wire.
    const std::string all = reply.head + "\r\n\r\n" + reply.body;
    EXPECT_EQ(all.find(kSecret), std::string::npos) << "a file outside the folders was served";
    // The home page shows the data folder on purpose; refusals must not.
    if (reply.status != 200) {
      // The parent's path is a prefix of the data folder's path, so this search also catches the
      // data folder or any file inside it.
      EXPECT_EQ(all.find(parent_->path().string()), std::string::npos)
          << "the data folder's path leaked";
    }
    EXPECT_EQ(all.find("EXCEPTION_WHAT"), std::string::npos);
  }

  static inline support::TempDir* parent_ = nullptr;
  static inline fs::path* data_ = nullptr;
  static inline RunningVelumo* app_ = nullptr;
};

// low and high bound the accepted status inclusively; a range of one value demands exactly that
// status, and a low of 0 also accepts a closed connection with no status line.
struct Case {
  std::string name;
  std::string raw;  // the whole request
  int low, high;    // the accepted range of statuses
};

TEST_F(HostileTest, CredentialsOtherThanTheLaunchTokenAreRefused) {
  const std::string token = app_->token();
  const std::string lesson = R"({"lesson": {}})";
  // Every credential that is not the exact launch token in the velumo_session cookie: missing,
  // empty, a prefix, one byte more, in another cookie, or a wrong bootstrap query. Where a header
  // limit may refuse first (the 6000-byte token, the NUL), a wider 4xx range is allowed. The three
  // Origin cases carry the right cookie but an Origin other than this server's http origin.
  const std::vector<Case> cases = {
      {"no cookie", request("GET", "/", ""), 403, 403},
      {"empty cookie", request("GET", "/", "Cookie: velumo_session=\r\n"), 403, 403},
      {"truncated token",
       request("GET", "/", "Cookie: velumo_session=" + token.substr(0, 42) + "\r\n"), 403, 403},
      {"over-long token", request("GET", "/", "Cookie: velumo_session=" + token + "A\r\n"), 403,
       403},
      {"huge token",
       request("GET", "/", "Cookie: velumo_session=" + std::string(6000, 'A') + "\r\n"), 400, 499},
      {"token in another cookie", request("GET", "/", "Cookie: other=" + token + "\r\n"), 403, 403},
      {"token with a NUL after it",
       request("GET", "/", "Cookie: velumo_session=" + token + std::string(1, '\0') + "x\r\n"), 400,
       403},
      {"bootstrap with a wrong token", request("GET", "/bootstrap?token=" + token + "x", ""), 403,
       403},
      {"bootstrap with the token cut short", request("GET", "/bootstrap?token=", ""), 403, 403},
      {"static file without cookie", request("GET", "/static/teaching-tools.js", ""), 403, 403},
      {"foreign port Origin",
       request("POST", "/api/lessons", cookie() + "Origin: http://127.0.0.1:1\r\n", lesson), 403,
       403},
      {"null Origin", request("POST", "/api/lessons", cookie() + "Origin: null\r\n", lesson), 403,
       403},
      {"https Origin",
       request("POST", "/api/lessons",
               cookie() + "Origin: https://127.0.0.1:" + std::to_string(app_->port()) + "\r\n",
               lesson),
       403, 403},
      {"delete without cookie", request("POST", "/api/lessons/secret/delete", ""), 403, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = exchange(c.raw);
    EXPECT_GE(reply.status, c.low) << reply.head;
    EXPECT_LE(reply.status, c.high) << reply.head;
    // A refusal must not hand out a session either.
    EXPECT_EQ(reply.head.find("Set-Cookie"), std::string::npos);
    expect_nothing_leaked(reply);
  }
  // The unauthenticated delete must have left the file in the lessons folder.
  EXPECT_TRUE(fs::exists(*data_ / "lessons" / "secret.txt"));
  expect_still_serving();
}

TEST_F(HostileTest, TraversalNeverLeavesTheServedFolders) {
  // Escapes from /static and /exports written as literal `..`, percent-encoded dots and slashes
  // (%2e, %2f), double encoding (%25), backslashes (%5c), absolute paths and NUL bytes (%00).
  const std::vector<std::string> targets = {
      "/static/../../secret.yaml",
      "/static/%2e%2e/%2e%2e/secret.yaml",
      "/static/%2e%2e%2f%2e%2e%2fsecret.yaml",
      "/static/%252e%252e/%252e%252e/secret.yaml",
      "/static/..%5c..%5csecret.yaml",
      "/static//etc/passwd",
      "/static/%2fetc%2fpasswd",
      "/exports/..%2fsecret.pdf",
      "/exports/%2e%2e%2fsecret.pdf",
      "/exports/%2e%2e%2f%2e%2e%2fsecret.pdf",
      "/exports/%252e%252e%252fsecret.pdf",
      "/exports/..",
      "/exports/.%00./secret.pdf",
      "/exports/fiche.pdf%00.pdf",
      "/exports/%2fetc%2fpasswd",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const Reply reply = exchange(request("GET", target));
    EXPECT_GE(reply.status, 400) << reply.head;
    EXPECT_LT(reply.status, 500) << reply.head;
    expect_nothing_leaked(reply);
    // "root:" opens the first line of /etc/passwd on common systems, so its absence shows that
    // file was not served.
    EXPECT_EQ(reply.body.find("root:"), std::string::npos);
  }
  // The same escapes aimed at the endpoints that move or open files.
  for (const char* target :
       {"/api/lessons/..%2fsecret/delete", "/api/lessons/%2e%2e%2f%2e%2e%2fsecret/delete",
        "/api/lessons/secret.txt/delete", "/api/exports/..%2fsecret.pdf/open",
        "/api/exports/%2e%2e%2f%2e%2e%2fsecret.pdf/open"}) {
    SCOPED_TRACE(target);
    // The POST endpoints that delete lessons or open exports must answer exactly 404, as for a
    // name that is not there.
    const Reply reply = exchange(request("POST", target, cookie(), ""));
    EXPECT_EQ(reply.status, 404) << reply.head;
    expect_nothing_leaked(reply);
  }
  // Nothing the requests aimed at may have been deleted.
  for (const fs::path& place : {*parent_ / "secret.pdf", *data_ / "secret.pdf",
                                *data_ / "secret.yaml", *data_ / "lessons" / "secret.txt"}) {
    EXPECT_TRUE(fs::exists(place)) << place;
  }
  // A real export is still served.
  EXPECT_EQ(exchange(request("GET", "/exports/fiche.pdf")).status, 200);
}

TEST_F(HostileTest, MalformedBodiesAreClientErrors) {
  // 200000 nested lists; deep_title puts them where a lesson title belongs, and deep_object nests
  // 100000 objects around the value 1.
  const std::string deep_list = std::string(200000, '[') + std::string(200000, ']');
  const std::string deep_title =
      R"({"lesson": {"version": 1, "general": {"title": )" + deep_list + "}}}";
  std::string deep_object;
  for (int i = 0; i < 100000; ++i) deep_object += R"({"a":)";
  deep_object += "1" + std::string(100000, '}');
  // Each must get a status in its range, never a 500. The announced Content-Length of 10^12 comes
  // with a one-byte body that never grows, so only a refusal based on the header can give 413.
  // Afterwards the lessons folder must still hold just the four entries planted by SetUpTestSuite,
  // so none of these bodies created a lesson.
  const std::vector<Case> cases = {
      {"empty body", request("POST", "/api/lessons", cookie(), ""), 400, 400},
      {"truncated JSON", request("POST", "/api/lessons", cookie(), R"({"lesson": {)"), 400, 400},
      {"not an object", request("POST", "/api/lessons", cookie(), "[1, 2]"), 400, 400},
      {"lesson not an object", request("POST", "/api/lessons", cookie(), R"({"lesson": 3})"), 400,
       400},
      {"slug not text",
       request("POST", "/api/lessons", cookie(), R"({"lesson": {}, "slug": ["a"]})"), 400, 400},
      {"slug with a traversal",
       request("POST", "/api/lessons", cookie(),
               R"({"lesson": {"version": 1}, "slug": "../secret", "revision": "x"})"),
       400, 400},
      {"text/plain body", request("POST", "/api/lessons", cookie(), "{}", "text/plain"), 415, 415},
      {"invalid UTF-8 in a JSON text",
       request("POST", "/api/lessons", cookie(),
               "{\"lesson\": {\"general\": {\"title\": \"\xff\xfe\"}}}"),
       400, 400},
      {"lone surrogate escape",
       request("POST", "/api/lessons", cookie(), R"({"lesson": {"general": {"title": "\ud800"}}})"),
       400, 400},
      {"deeply nested list", request("POST", "/api/lessons", cookie(), deep_list), 400, 400},
      {"deeply nested object", request("POST", "/api/lessons", cookie(), deep_object), 400, 400},
      {"deeply nested title", request("POST", "/api/lessons", cookie(), deep_title), 400, 400},
      {"deeply nested duplicate", request("POST", "/api/lessons/duplicate", cookie(), deep_title),
       400, 400},
      {"deeply nested PDF body", request("POST", "/pdf", cookie(), deep_list), 400, 400},
      // The planner takes a body it cannot read as no arguments: this week's PDF.
      {"deeply nested planner body", request("POST", "/pdf/planner", cookie(), deep_object), 200,
       200},
      {"deeply nested sequence", request("POST", "/api/sequences/delete", cookie(), deep_object),
       400, 400},
      {"oversized body announced",
       "POST /api/lessons HTTP/1.1\r\n" + host() + cookie() +
           "Content-Type: application/json\r\nContent-Length: 1000000000000\r\n"
           "Connection: close\r\n\r\n{",
       413, 413},
      {"negative length",
       "POST /api/lessons HTTP/1.1\r\n" + host() + cookie() +
           "Content-Type: application/json\r\nContent-Length: -5\r\nConnection: close\r\n\r\n{}",
       400, 499},
      {"broken chunks",
       "POST /api/lessons HTTP/1.1\r\n" + host() + cookie() +
           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
           "Connection: close\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
       400, 499},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = exchange(c.raw);
    EXPECT_GE(reply.status, c.low) << reply.head << "\n" << reply.body.substr(0, 300);
    EXPECT_LE(reply.status, c.high) << reply.head << "\n" << reply.body.substr(0, 300);
    expect_nothing_leaked(reply);
  }
  // None of them created a lesson.
  EXPECT_EQ(std::distance(fs::directory_iterator(*data_ / "lessons"), fs::directory_iterator()), 4);
  expect_still_serving();
}

TEST_F(HostileTest, InvalidUtf8AndInjectionInTargetsAndHeaders) {
  const std::string token = app_->token();
  // Percent-encoded CR LF (%0d%0a) in a query, path or export name would, if decoded into a reply
  // header, add an X-Evil header or set an evil cookie; the loop checks that neither appears in
  // any head. %ff and %fe are never valid UTF-8, and a lone %c3 is an incomplete sequence.
  const std::vector<Case> cases = {
      {"invalid UTF-8 in an encoded path", request("GET", "/static/%ff%fe.js"), 400, 404},
      {"raw invalid UTF-8 in the path", request("GET", "/static/\xff\xfe.js"), 400, 404},
      {"invalid UTF-8 in a slug", request("POST", "/api/lessons/%ff/delete", cookie(), ""), 404,
       404},
      {"invalid UTF-8 in the planner query", request("GET", "/semainier?canton=%ff&year=%c3"), 200,
       499},
      {"invalid UTF-8 in an export name", request("GET", "/exports/%ff.pdf"), 400, 404},
      {"invalid UTF-8 in the Origin",
       request("POST", "/api/lessons", cookie() + "Origin: \xff\xfe\r\n", "{}"), 403, 403},
      {"CRLF in the bootstrap token",
       request("GET", "/bootstrap?token=" + token + "%0d%0aSet-Cookie:%20evil=1", ""), 403, 403},
      {"CRLF in an export name", request("GET", "/exports/a%0d%0aX-Evil:%201.pdf"), 400, 404},
      {"CRLF in a redirect target",
       request("GET", "/bootstrap%0d%0aX-Evil:%201?token=" + token, ""), 400, 404},
      {"over-long path", request("GET", "/static/" + std::string(100000, 'a')), 400, 499},
      {"over-long header",
       request("GET", "/", cookie() + "X-Filler: " + std::string(100000, 'b') + "\r\n"), 400, 499},
      {"thousands of headers",
       request("GET", "/",
               [] {
                 // The cookie followed by 5000 short headers, which must be refused with exactly
                 // 431.
                 std::string many = cookie();
                 for (int i = 0; i < 5000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
                 return many;
               }()),
       431, 431},
      {"bare LF request line", "GET / HTTP/1.1\n" + host() + cookie() + "Connection: close\n\n",
       200, 499},
      {"garbage request line", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 0, 499},
      {"unknown method", request("BREW", "/", cookie(), ""), 400, 499},
  };
  // The garbage request line accepts 0 as well, since the server may just close the connection
  // without a status line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = exchange(c.raw);
    EXPECT_GE(reply.status, c.low) << reply.head;
    EXPECT_LE(reply.status, c.high) << reply.head;
    EXPECT_EQ(reply.head.find("X-Evil"), std::string::npos) << reply.head;
    EXPECT_EQ(reply.head.find("evil="), std::string::npos) << reply.head;
    expect_nothing_leaked(reply);
  }
  expect_still_serving();
}

TEST_F(HostileTest, SlowAndIdleConnectionsDoNotStarveTheWindow) {
  // Many clients that open a connection and send half a request, then stall. (The refusal
  // beyond the connection limit, and the window's admission there, are tested on the server
  // itself with a small limit: here the stalled connections time out while they are opened.)
  std::vector<std::unique_ptr<RawConnection>> stalled;
  // 150 connections each send an unfinished header line and stay open, held in `stalled` until the
  // test ends.
  for (int i = 0; i < 150; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(app_->port()));
    stalled.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  // The window's own request must still get 200 within 3 s despite them.
  const auto started = std::chrono::steady_clock::now();
  const Reply reply = exchange(request("GET", "/"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  // A body that trickles in never completes; the window goes on meanwhile.
  RawConnection trickle(app_->port());
  // Announces 100000 bytes of body but sends only a few; nothing is read from this connection, and
  // the server must go on answering others.
  trickle.send("POST /api/lessons HTTP/1.1\r\n" + host() + cookie() +
               "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"lesson\"");
  expect_still_serving();
}

}  // namespace
}  // namespace velumo::reliability
