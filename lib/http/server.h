#pragma once
// Serves an App on a loopback address over real sockets. Each connection gets a thread of its
// own, so that an idle keep-alive connection, or a request that waits for the user (a folder
// dialog, see WaitWithoutSlot), does not hold up the others. Handlers themselves run only a few
// at once (ServerOptions::max_handlers): the work in flight, and the memory it takes, is
// bounded by those slots, whatever the number of clients. Replies go out without Nagle's delay
// (TCP_NODELAY), and a kept-alive connection serves any number of requests. The server writes no
// log of its own.
//
// Thread-safety: start() once, from one thread; stop() may be called from any thread, also
// before the accept loop has begun (the stop is then applied as soon as it begins).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "lib/http/app.h"

namespace http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: the system chooses a free port
  // Larger request bodies are refused with 413.
  size_t max_body_bytes = 64u * 1024 * 1024;
  // Idle keep-alive connections are closed after this long, so that a stop is not held up.
  std::chrono::seconds keep_alive_timeout{2};
  // Requests with more header fields are refused with 431 before their body is read.
  size_t max_header_count = 100;
  // Connections open at once beyond this are answered 503 and closed, unless
  // `admit_beyond_limit` accepts the request: a flood of foreign connections must not lock out
  // the client that the application trusts. It sees the request line and headers only (no
  // body yet) and runs on the connection's thread.
  // The same predicate gives a request precedence over the others waiting for a handler slot.
  size_t max_connections = 256;
  std::function<bool(const Request&)> admit_beyond_limit;
  // Requests whose handlers run at once; the others wait, in arrival order, with their body
  // already read. 0: two per core.
  size_t max_handlers = 0;
  // Connections that the system queues before the server accepts them: a burst of connects
  // beyond it would wait for the client's retransmitted SYN (a second or more).
  int listen_backlog = 256;
};

class Admission;

// While one lives, the handler running on this thread gives its slot to another request: for
// a wait that is no work of the server's (the user answering a dialog). Its end takes a slot
// again, waiting its turn like a new request. Does nothing on a thread that holds no slot (the
// in-process client, a test).
class WaitWithoutSlot {
 public:
  WaitWithoutSlot();
  ~WaitWithoutSlot();
  WaitWithoutSlot(const WaitWithoutSlot&) = delete;
  WaitWithoutSlot& operator=(const WaitWithoutSlot&) = delete;

 private:
  Admission* admission_;
  bool first_;
};

class Server {
 public:
  // Keeps a reference to `app`, which must outlive every request that the server handles.
  explicit Server(const App& app, ServerOptions options = {});
  // Stops and waits up to 5 seconds.
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address and starts the accept loop in a background thread. Returns the bound
  // port. Throws std::runtime_error when the address cannot be bound or start() was called
  // before.
  int start();

  int port() const;

  // Stops accepting, closes the listening socket and waits up to `limit` for the accept loop
  // and every connection thread to end. Returns true when they ended in time; otherwise the
  // remaining threads are left to finish on their own (or to end with the process), and the
  // App must then stay alive until they do.
  bool stop(std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Makes every thread of the process allocate from one memory arena; to be called first thing
// in main(), before any thread starts. Left alone, glibc gives threads arenas of their own (up
// to eight per core), and each arena keeps the memory that its own threads freed for their
// next allocations. With a thread per connection, plus the threads a listing starts, the
// process would then hold the garbage of one large request several times over, once per
// arena. One arena holds it once; on two cores the lock it shares costs no measurable time.
void use_one_memory_arena();

}  // namespace http
