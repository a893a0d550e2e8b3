/*
 * Runs a real Server in this process on a loopback port, around an App whose routes echo request
 * fields, echo a POST body, throw, or park on latches until the test lets them go. Helpers speak
 * raw HTTP over plain sockets, so each test controls the exact bytes and timing, then reads status
 * and body back from the text. The entered_ latch tells a test a handler is running, and release_
 * decides when it returns. That is how tests hold connection and handler slots while probing the
 * limits and stop().
 */
#include "lib/http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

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
  // On failure the socket is closed here, so callers only receive a descriptor that is connected.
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
  // This marker text lets a test tell a refused connection from an empty reply; the stop test
  // compares against it.
  if (sock < 0) return "connect failed";
  // Reads give up after 10 s of silence, so a server that never closes ends the loop with recv
  // returning -1 instead of hanging the test.
  timeval timeout{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
  // would end the whole test binary.
  send(sock, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(sock, buffer, sizeof(buffer), 0)) > 0) reply.append(buffer, n);
  close(sock);
  return reply;
}

// Each line of extra_headers must end with CR LF. Connection: close makes the server end the
// connection, which is what send_raw reads until.
std::string get(int port, const std::string& target, const std::string& extra_headers = "") {
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
                            "Connection: close\r\n\r\n");
}

// Sends one request on an open connection and reads one reply (its head, then as many body
// bytes as its Content-Length says). Empty when the connection ends or stays silent for 10 s.
std::string round_trip(int sock, const std::string& raw) {
  timeval timeout{10, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  // An empty raw only reads, which serves for a reply to bytes already sent.
  if (!raw.empty()) send(sock, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (;;) {
    // The reply is complete once the head is in and Content-Length body bytes follow; for
    // "Content-Length: 5" that is head_end + 4 + 5 bytes. The header counts only if found before
    // head_end and with this exact spelling; otherwise the body length is 0.
    const size_t head_end = reply.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const size_t at = reply.find("Content-Length: ");
      const size_t length = at < head_end ? std::stoul(reply.substr(at + 16)) : 0;
      if (reply.size() >= head_end + 4 + length) return reply;
    }
    const ssize_t n = recv(sock, buffer, sizeof(buffer), 0);
    // Closed or timed out before a full reply, the empty result fails the caller's status check.
    if (n <= 0) return "";
    reply.append(buffer, n);
  }
}

// The server's end of the connection `client` (the server runs in this process), or -1.
int server_end_of(int client) {
  sockaddr_in mine{};
  socklen_t length = sizeof(mine);
  getsockname(client, reinterpret_cast<sockaddr*>(&mine), &length);
  // Descriptors 0 to 2 are the standard streams. The server's accepted socket lives in this
  // process, so it is the one whose peer is the client's own local address and port. The listening
  // socket and non-sockets fail getpeername and are passed over.
  for (int fd = 3; fd < 4096; ++fd) {
    if (fd == client) continue;
    sockaddr_in peer{};
    socklen_t peer_length = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0 &&
        peer.sin_family == AF_INET && peer.sin_port == mine.sin_port &&
        peer.sin_addr.s_addr == mine.sin_addr.s_addr) {
      return fd;
    }
  }
  return -1;
}

int status_of(const std::string& reply) {
  // A status line reads "HTTP/1.1 200 OK", so the code is the three characters from index 9. A
  // reply of 12 characters or fewer counts as 0.
  return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
}

std::string body_of(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  // Returns everything after the blank line that ends the head; with no complete head the body is
  // empty.
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joins with | the raw path, the decoded slug, the decoded q query value, the x-test header
    // (sent as X-Test), a header looked up as REMOTE_ADDR and the socket's peer address. The
    // expected bodies show that a client-sent REMOTE_ADDR header yields an empty field.
    app_.route("GET", "/echo/{slug}", "echo", [](const Request& r) {
      std::string text = r.path + "|" + r.param("slug") + "|" + r.query_value("q").value_or("") +
                         "|" + r.header("x-test") + "|" + r.header("REMOTE_ADDR") + "|" +
                         r.remote_addr;
      return html_response(text);
    });
    app_.route("POST", "/body", "body", [](const Request& r) {
      Response response = html_response(r.body);
      // The cookie lets the test see Set-Cookie reach the wire with its default attributes.
      response.set_cookie("velumo_session", "tok");
      return response;
    });
    // The message of this exception must not reach the client.
    app_.route("GET", "/boom", "boom",
               [](const Request&) -> Response { throw std::runtime_error("leaky detail"); });
    // Signals entered_ so the test knows the handler is running, then holds the handler's thread
    // until release_ is counted down.
    app_.route("GET", "/block", "block", [this](const Request&) {
      entered_.count_down();
      release_.wait();
      return html_response("released");
    });
  }

  void TearDown() override { release_.count_down(); }

  App app_;
  // Both latches open after a single count_down. Each test that blocks a handler counts release_
  // down itself before collecting the reply.
  std::latch entered_{1};
  std::latch release_{1};
};

TEST_F(ServerTest, CarriesRequestsAndRepliesUnchanged) {
  Server server(app_);
  // start returns the port actually bound, and port() then reports the same value.
  const int port = server.start();
  ASSERT_GT(port, 0);
  EXPECT_EQ(server.port(), port);

  // The path keeps its percent-encoding, the slug decodes to dé, and the + in the query decodes to
  // a space.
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

  // /echo/{slug} is registered only for GET, so a POST gets 405 with an Allow header naming GET
  // and HEAD.
  const std::string not_allowed = send_raw(
      port, "POST /echo/x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(not_allowed), 405);
  EXPECT_NE(not_allowed.find("Allow: GET, HEAD"), std::string::npos);

  // Ranges are not offered: the whole body, never a slice under status 200.
  const std::string ranged = get(port, "/echo/range", "Range: bytes=2-4\r\n");
  EXPECT_EQ(status_of(ranged), 200);
  EXPECT_EQ(body_of(ranged), "/echo/range|range||||127.0.0.1");
  EXPECT_EQ(ranged.find("Content-Range"), std::string::npos);

  // The handler's exception becomes a 500 whose text carries neither the exception message nor an
  // EXCEPTION_WHAT field.
  const std::string boom = get(port, "/boom");
  EXPECT_EQ(status_of(boom), 500);
  EXPECT_EQ(boom.find("leaky"), std::string::npos);
  EXPECT_EQ(boom.find("EXCEPTION_WHAT"), std::string::npos);

  // true means every connection ended within the 5 s allowed.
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
  // Nine extra headers plus Host and Connection make 11, one over the limit, and the refusal is a
  // 431 with a French reason.
  const std::string refused = get(port, "/echo/a", headers(9));
  EXPECT_EQ(status_of(refused), 431);
  EXPECT_NE(refused.find("trop d’en-têtes"), std::string::npos);
  // Refused before the body is waited for: a body announced but never sent does not hold it.
  const auto started = Clock::now();
  // Twenty headers and a Content-Length of 100 with no body sent. Without an early answer,
  // send_raw would sit on its 10 s read timeout, so the 2 s bound is what proves it.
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
  // The predicate receives a parsed Request, so a connection beyond the limit has its request read
  // before the decision.
  options.admit_beyond_limit = [](const Request& r) { return r.header("X-Trusted") == "yes"; };
  Server server(app_, options);
  const int port = server.start();

  // Two connections hold both slots: one blocked in its handler, one idle after half a request.
  auto blocked = std::async(std::launch::async, [&] { return get(port, "/block"); });
  entered_.wait();
  const int idle = connect_local(port);
  ASSERT_GE(idle, 0);
  // These 22 bytes are exactly the request line, with no headers and no blank line. The request
  // never completes, so the connection sits idle while holding a slot.
  send(idle, "GET /echo/a HTTP/1.1\r\n", 22, MSG_NOSIGNAL);
  std::this_thread::sleep_for(200ms);  // lets the server take the idle connection

  // A third connection without the trusted header is refused with 503, a one-second Retry-After
  // and a French reason.
  const std::string refused = get(port, "/echo/a");
  EXPECT_EQ(status_of(refused), 503);
  EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos);
  EXPECT_NE(refused.find("Trop de connexions"), std::string::npos);
  // Same limit, but X-Trusted: yes satisfies admit_beyond_limit, so the request is served.
  EXPECT_EQ(status_of(get(port, "/echo/a", "X-Trusted: yes\r\n")), 200);

  // Slots freed are slots again.
  close(idle);
  release_.count_down();
  EXPECT_EQ(status_of(blocked.get()), 200);
  // Gives the server time to notice both ended connections before the limit is tried again.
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
  // Twelve concurrent requests, each on its own thread, must all finish within 2 s while /block
  // still holds its handler.
  for (int i = 0; i < 12; ++i) {
    quick.push_back(std::async(std::launch::async, [port] { return get(port, "/echo/x"); }));
  }
  for (auto& reply : quick) EXPECT_EQ(status_of(reply.get()), 200);
  EXPECT_LT(Clock::now() - begin, 2s);
  // wait_for(0s) returning timeout shows the blocked reply is still pending, so the quick replies
  // did not depend on freeing it.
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
  // With a handler held, stop cannot finish and returns false once its 300 ms are spent. The
  // bounds allow timer slack but not a wait for the handler.
  EXPECT_FALSE(server.stop(300ms));
  const auto took = Clock::now() - begin;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 1500ms);
  // The listening socket is closed at once.
  EXPECT_EQ(get(port, "/echo/x"), "connect failed");

  // The held request still gets its reply after stop gave up, so its connection outlives the
  // failed stop.
  release_.count_down();
  EXPECT_EQ(body_of(blocked.get()), "released");
}

TEST_F(ServerTest, StopRightAfterStartIsNotLost) {
  // Repeated 20 times to catch a stop that lands before the server is fully running; each stop
  // must succeed well within 1 s.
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
  // Without Connection: close the connection stays open after the reply; one recv is enough to
  // know the request was served.
  const std::string request = "GET /echo/x HTTP/1.1\r\nHost: x\r\n\r\n";
  send(sock, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[1024];
  ASSERT_GT(recv(sock, buffer, sizeof(buffer), 0), 0);

  const auto begin = Clock::now();
  // stop must not wait for a connection that sits between requests: it returns true well before
  // its 5 s while the client still holds the socket open.
  EXPECT_TRUE(server.stop(5s));
  EXPECT_LT(Clock::now() - begin, 4s);
  close(sock);
}

TEST_F(ServerTest, KeptAliveConnectionServesManyRequestsWithoutNagleDelay) {
  Server server(app_);
  const int port = server.start();
  const int sock = connect_local(port);
  ASSERT_GE(sock, 0);
  for (int i = 0; i < 30; ++i) {
    const std::string reply =
        round_trip(sock, "GET /echo/n" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(status_of(reply), 200) << "request " << i;
    // With no query and no extra headers, the three middle fields are empty.
    EXPECT_EQ(body_of(reply),
              "/echo/n" + std::to_string(i) + "|n" + std::to_string(i) + "|||" + "|127.0.0.1");
    EXPECT_EQ(reply.find("Connection: close"), std::string::npos) << "request " << i;
  }
  // The server's end sends small writes at once instead of waiting for an acknowledgement.
  const int accepted = server_end_of(sock);
  ASSERT_GE(accepted, 0);
  int nodelay = 0;
  socklen_t size = sizeof(nodelay);
  ASSERT_EQ(getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);
  close(sock);
  EXPECT_TRUE(server.stop(5s));
}

TEST_F(ServerTest, AmbiguousFramingIsRefusedBeforeTheBody) {
  Server server(app_);
  const int port = server.start();
  struct Case {
    std::string headers;
    int status;
  };
  // Two different lengths, a length beside chunked in either order, a list of lengths and a signed
  // length are each refused with 400.
  const std::vector<Case> cases = {
      {"Content-Length: 5\r\nContent-Length: 50\r\n", 400},
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400},
      {"Content-Length: 5, 50\r\n", 400},
      {"Content-Length: +5\r\n", 400},
      // One length said twice is still one length.
      {"Content-Length: 5\r\nContent-Length: 5\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const int sock = connect_local(port);
    ASSERT_GE(sock, 0);
    const auto started = Clock::now();
    // The body follows only once the server has answered, if it answers at once.
    const std::string head = "POST /body HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n";
    std::string reply;
    if (c.status == 400) {
      // Only the head is sent. The 2 s bound shows the refusal came at once, since waiting for the
      // body would have let round_trip time out. Connection: close shows the server also ends the
      // connection.
      reply = round_trip(sock, head);
      EXPECT_LT(Clock::now() - started, 2s);
      EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    } else {
      // The one accepted case gets its 5-byte body echoed back.
      reply = round_trip(sock, head + "hello");
      EXPECT_EQ(body_of(reply), "hello");
    }
    EXPECT_EQ(status_of(reply), c.status);
    close(sock);
  }
  EXPECT_TRUE(server.stop(5s));
}

TEST_F(ServerTest, OnlyAFewHandlersRunAtOnceAndIdleConnectionsHoldNoSlot) {
  ServerOptions options;
  // Two handler slots. admit_beyond_limit here also lets a trusted request take a freed slot ahead
  // of the queue, as the order check below shows.
  options.max_handlers = 2;
  options.admit_beyond_limit = [](const Request& r) { return r.header("X-Trusted") == "yes"; };
  // running counts handlers inside /work and most records its peak. order lists slugs in the order
  // their handlers started.
  std::atomic<int> running = 0;
  std::atomic<int> most = 0;
  std::latch two_in{2};
  std::latch go1{1};
  std::latch go2{1};
  std::mutex order_mutex;
  std::vector<std::string> order;
  app_.route("GET", "/work/{slug}", "work", [&](const Request& r) {
    const int now = ++running;
    most = std::max(most.load(), now);
    {
      std::lock_guard lock(order_mutex);
      order.push_back(r.param("slug"));
    }
    // hold1 and hold2 count down two_in so the test knows both slots are taken. Each then waits on
    // its own latch, so the two can be freed one at a time.
    if (r.param("slug").starts_with("hold")) {
      two_in.count_down();
      (r.param("slug") == "hold1" ? go1 : go2).wait();
    }
    --running;
    return html_response("done");
  });
  app_.route("GET", "/dialog", "dialog", [this](const Request&) {
    // While waiting lives, this handler holds no slot, so the dialog can wait on release_ without
    // taking one of the two.
    const WaitWithoutSlot waiting;
    entered_.count_down();
    release_.wait();
    return html_response("chosen");
  });
  Server server(app_, options);
  const int port = server.start();

  // Idle keep-alive connections and a handler waiting for the user hold no slot.
  std::vector<int> idle;
  // Five keep-alive connections, each served once and left open, must hold no slot afterwards.
  for (int i = 0; i < 5; ++i) {
    idle.push_back(connect_local(port));
    ASSERT_EQ(status_of(round_trip(idle.back(), "GET /echo/i HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
  }
  auto dialog = std::async(std::launch::async, [port] { return get(port, "/dialog"); });
  entered_.wait();

  // Two handlers hold both slots; the others wait, a trusted one ahead of earlier arrivals.
  auto hold1 = std::async(std::launch::async, [port] { return get(port, "/work/hold1"); });
  auto hold2 = std::async(std::launch::async, [port] { return get(port, "/work/hold2"); });
  two_in.wait();
  std::vector<std::future<std::string>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::async(std::launch::async,
                                 [port, i] { return get(port, "/work/w" + std::to_string(i)); }));
  }
  // The pause lets the four plain requests queue first, so the trusted one arrives last.
  std::this_thread::sleep_for(300ms);
  waiting.push_back(std::async(
      std::launch::async, [port] { return get(port, "/work/trusted", "X-Trusted: yes\r\n"); }));
  std::this_thread::sleep_for(300ms);
  // Only hold1 and hold2 run; order holding two slugs shows none of the five waiting requests has
  // started.
  EXPECT_EQ(running.load(), 2);
  {
    std::lock_guard lock(order_mutex);
    EXPECT_EQ(order.size(), 2u);
  }
  // One slot comes free: the trusted request takes it.
  go1.count_down();
  EXPECT_EQ(status_of(hold1.get()), 200);
  // With hold2 still held, only one slot is free, yet all five waiting requests finish in turn.
  for (auto& reply : waiting) EXPECT_EQ(status_of(reply.get()), 200);
  go2.count_down();
  EXPECT_EQ(status_of(hold2.get()), 200);
  EXPECT_LE(most.load(), 2);
  {
    std::lock_guard lock(order_mutex);
    ASSERT_EQ(order.size(), 7u);
    // order reads hold1, hold2, then trusted at index 2, ahead of the four that arrived before it,
    // for 7 entries in all.
    EXPECT_EQ(order[2], "trusted");
  }

  // The dialog's answer takes a slot again, and its request completes.
  release_.count_down();
  EXPECT_EQ(body_of(dialog.get()), "chosen");
  for (int sock : idle) close(sock);
  EXPECT_TRUE(server.stop(5s));
}

TEST_F(ServerTest, StopWithoutStartAndTwice) {
  Server server(app_);
  // stop before any start succeeds, and a second stop after the first also succeeds. Once stopped,
  // the server cannot be started again.
  EXPECT_TRUE(server.stop(100ms));
  server.start();
  EXPECT_TRUE(server.stop(2s));
  EXPECT_TRUE(server.stop(2s));
  EXPECT_THROW(server.start(), std::runtime_error);
}

}  // namespace
}  // namespace http
