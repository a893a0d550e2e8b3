#include "lib/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace http {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A socket connected to 127.0.0.1:port, or -1.
int connect_local(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

// Sends `raw` bytes to 127.0.0.1:port and returns everything the server writes back before it
// closes the connection (requests carry "Connection: close").
std::string send_raw(int port, const std::string& raw) {
  const int sock = connect_local(port);
  if (sock < 0) return "connect failed";
  timeval timeout{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  send(sock, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(sock, buffer, sizeof(buffer), 0)) > 0) reply.append(buffer, n);
  close(sock);
  return reply;
}

std::string get(int port, const std::string& target, const std::string& extra_headers = "") {
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
                            "Connection: close\r\n\r\n");
}

int status_of(const std::string& reply) {
  return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
}

std::string body_of(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.route("GET", "/echo/{slug}", "echo", [](const Request& r) {
      std::string text = r.path + "|" + r.param("slug") + "|" + r.query_value("q").value_or("") +
                         "|" + r.header("x-test") + "|" + r.header("REMOTE_ADDR") + "|" +
                         r.remote_addr;
      return html_response(text);
    });
    app_.route("POST", "/body", "body", [](const Request& r) {
      Response response = html_response(r.body);
      response.set_cookie("velumo_session", "tok");
      return response;
    });
    app_.route("GET", "/boom", "boom",
               [](const Request&) -> Response { throw std::runtime_error("leaky detail"); });
    app_.route("GET", "/block", "block", [this](const Request&) {
      entered_.count_down();
      release_.wait();
      return html_response("released");
    });
  }

  void TearDown() override { release_.count_down(); }

  App app_;
  std::latch entered_{1};
  std::latch release_{1};
};

TEST_F(ServerTest, CarriesRequestsAndRepliesUnchanged) {
  Server server(app_);
  const int port = server.start();
  ASSERT_GT(port, 0);
  EXPECT_EQ(server.port(), port);

  const std::string echo =
      get(port, "/echo/d%C3%A9?q=a+b", "X-Test: yes\r\nREMOTE_ADDR: 6.6.6.6\r\n");
  EXPECT_EQ(status_of(echo), 200);
  EXPECT_EQ(body_of(echo), "/echo/d%C3%A9|dé|a b|yes||127.0.0.1");

  // The library decodes the path itself; routing must still see the encoded "..".
  EXPECT_EQ(status_of(get(port, "/echo/%2e%2e%2fboom")), 404);
  EXPECT_EQ(status_of(get(port, "/nope")), 404);

  const std::string posted =
      send_raw(port,
               "POST /body HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
               "Connection: close\r\n\r\nhello");
  EXPECT_EQ(status_of(posted), 200);
  EXPECT_EQ(body_of(posted), "hello");
  EXPECT_NE(posted.find("Set-Cookie: velumo_session=tok; Path=/; HttpOnly; SameSite=Strict"),
            std::string::npos);

  const std::string not_allowed = send_raw(
      port, "POST /echo/x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(not_allowed), 405);
  EXPECT_NE(not_allowed.find("Allow: GET, HEAD"), std::string::npos);

  // Ranges are not offered: the whole body, never a slice under status 200.
  const std::string ranged = get(port, "/echo/range", "Range: bytes=2-4\r\n");
  EXPECT_EQ(status_of(ranged), 200);
  EXPECT_EQ(body_of(ranged), "/echo/range|range||||127.0.0.1");
  EXPECT_EQ(ranged.find("Content-Range"), std::string::npos);

  const std::string boom = get(port, "/boom");
  EXPECT_EQ(status_of(boom), 500);
  EXPECT_EQ(boom.find("leaky"), std::string::npos);
  EXPECT_EQ(boom.find("EXCEPTION_WHAT"), std::string::npos);

  EXPECT_TRUE(server.stop(5s));
}

TEST_F(ServerTest, HeaderCountLimitIsAClearRefusal) {
  ServerOptions options;
  options.max_header_count = 10;
  Server server(app_, options);
  const int port = server.start();
  auto headers = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
    return text;
  };
  // Host and Connection count too: 8 + 2 is the most admitted.
  EXPECT_EQ(status_of(get(port, "/echo/a", headers(8))), 200);
  const std::string refused = get(port, "/echo/a", headers(9));
  EXPECT_EQ(status_of(refused), 431);
  EXPECT_NE(refused.find("trop d’en-têtes"), std::string::npos);
  // Refused before the body is waited for: a body announced but never sent does not hold it.
  const auto started = Clock::now();
  const std::string announced =
      send_raw(port, "POST /body HTTP/1.1\r\nHost: x\r\n" + headers(20) +
                         "Content-Length: 100\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(announced), 431);
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_TRUE(server.stop(5s));
}

TEST_F(ServerTest, ConnectionsBeyondTheLimitAreRefusedUnlessAdmitted) {
  ServerOptions options;
  options.max_connections = 2;
  options.admit_beyond_limit = [](const Request& r) { return r.header("X-Trusted") == "yes"; };
  Server server(app_, options);
  const int port = server.start();

  // Two connections hold both slots: one blocked in its handler, one idle after half a request.
  auto blocked = std::async(std::launch::async, [&] { return get(port, "/block"); });
  entered_.wait();
  const int idle = connect_local(port);
  ASSERT_GE(idle, 0);
  send(idle, "GET /echo/a HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
  std::this_thread::sleep_for(200ms);  // lets the server take the idle connection

  const std::string refused = get(port, "/echo/a");
  EXPECT_EQ(status_of(refused), 503);
  EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);
  EXPECT_NE(refused.find("Trop de connexions"), std::string::npos);
  EXPECT_EQ(status_of(get(port, "/echo/a", "X-Trusted: yes\r\n")), 200);

  // Slots freed are slots again.
  close(idle);
  release_.count_down();
  EXPECT_EQ(status_of(blocked.get()), 200);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(status_of(get(port, "/echo/a")), 200);
  EXPECT_TRUE(server.stop(5s));
}

TEST_F(ServerTest, BlockedRequestDoesNotDelayOthers) {
  Server server(app_);
  const int port = server.start();
  auto blocked = std::async(std::launch::async, [port] { return get(port, "/block"); });
  entered_.wait();

  // Several quick requests while one handler is held, more than a small pool would have.
  std::vector<std::future<std::string>> quick;
  const auto begin = Clock::now();
  for (int i = 0; i < 12; ++i) {
    quick.push_back(std::async(std::launch::async, [port] { return get(port, "/echo/x"); }));
  }
  for (auto& reply : quick) EXPECT_EQ(status_of(reply.get()), 200);
  EXPECT_LT(Clock::now() - begin, 2s);
  EXPECT_EQ(blocked.wait_for(0s), std::future_status::timeout);

  release_.count_down();
  EXPECT_EQ(body_of(blocked.get()), "released");
  EXPECT_TRUE(server.stop(5s));
}

TEST_F(ServerTest, StopKeepsItsTimeLimitWhileAHandlerIsBlocked) {
  Server server(app_);
  const int port = server.start();
  auto blocked = std::async(std::launch::async, [port] { return get(port, "/block"); });
  entered_.wait();

  const auto begin = Clock::now();
  EXPECT_FALSE(server.stop(300ms));
  const auto took = Clock::now() - begin;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 1500ms);
  // The listening socket is closed at once.
  EXPECT_EQ(get(port, "/echo/x"), "connect failed");

  release_.count_down();
  EXPECT_EQ(body_of(blocked.get()), "released");
}

TEST_F(ServerTest, StopRightAfterStartIsNotLost) {
  for (int i = 0; i < 20; ++i) {
    Server server(app_);
    server.start();
    const auto begin = Clock::now();
    EXPECT_TRUE(server.stop(2s));
    EXPECT_LT(Clock::now() - begin, 1s);
  }
}

TEST_F(ServerTest, IdleKeepAliveConnectionDoesNotHoldTheStop) {
  Server server(app_);
  const int port = server.start();
  // A connection that sends one keep-alive request and then stays open without a word.
  const int sock = connect_local(port);
  ASSERT_GE(sock, 0);
  const std::string request = "GET /echo/x HTTP/1.1\r\nHost: x\r\n\r\n";
  send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[1024];
  ASSERT_GT(recv(sock, buffer, sizeof(buffer), 0), 0);

  const auto begin = Clock::now();
  EXPECT_TRUE(server.stop(5s));
  EXPECT_LT(Clock::now() - begin, 4s);
  close(sock);
}

TEST_F(ServerTest, StopWithoutStartAndTwice) {
  Server server(app_);
  EXPECT_TRUE(server.stop(100ms));
  server.start();
  EXPECT_TRUE(server.stop(2s));
  EXPECT_TRUE(server.stop(2s));
  EXPECT_THROW(server.start(), std::runtime_error);
}

}  // namespace
}  // namespace http
