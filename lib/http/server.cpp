#include "lib/http/server.h"

#include <httplib.h>
#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "lib/threads/mutex.h"

namespace http {

// Handler slots. Waiters are served in arrival order, those marked `first` (the trusted client)
// before all others.
class Admission {
 public:
  explicit Admission(size_t slots) : free_(slots) {}

  void enter(bool first) {
    const threads::MutexLock lock(mutex_);
    Queue& queue = queues_[first ? 0 : 1];
    const uint64_t ticket = queue.next_ticket++;
    mutex_.await(turn_, [&]() REQUIRES(mutex_) {
      return free_ > 0 && queue.serving == ticket &&
             (first || queues_[0].serving == queues_[0].next_ticket);
    });
    ++queue.serving;
    --free_;
    // Another slot may still be free for the next in line.
    turn_.notify_all();
  }

  void leave() {
    {
      const threads::MutexLock lock(mutex_);
      ++free_;
    }
    turn_.notify_all();
  }

 private:
  struct Queue {
    uint64_t next_ticket = 0;
    uint64_t serving = 0;
  };
  threads::Mutex mutex_;
  std::condition_variable turn_;
  size_t free_ GUARDED_BY(mutex_);
  Queue queues_[2] GUARDED_BY(mutex_);
};

namespace {

// The slot held by the handler running on this thread, if any.
thread_local Admission* held_slot = nullptr;
thread_local bool held_slot_first = false;

class HeldSlot {
 public:
  HeldSlot(Admission& admission, bool first) : admission_(admission) {
    admission_.enter(first);
    held_slot = &admission_;
    held_slot_first = first;
  }
  ~HeldSlot() {
    held_slot = nullptr;
    admission_.leave();
  }
  HeldSlot(const HeldSlot&) = delete;
  HeldSlot& operator=(const HeldSlot&) = delete;

 private:
  Admission& admission_;
};

// Whether the connection served by this thread was accepted while every slot was taken.
thread_local bool beyond_connection_limit = false;

// One thread per connection. The library's pool has a fixed number of workers, and idle
// keep-alive connections hold them; a request blocked in its handler must never keep another
// one waiting. Connections beyond the limit still get a thread, but only long enough to be
// refused (or admitted, see ServerOptions). shutdown() waits for every connection thread.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> task) override {
    bool beyond;
    {
      const threads::MutexLock lock(mutex_);
      beyond = active_ >= limit_;
      ++active_;
    }
    std::thread([this, beyond, task = std::move(task)]() mutable {
      beyond_connection_limit = beyond;
      task();
      task = nullptr;
      const threads::MutexLock lock(mutex_);
      --active_;
      idle_.notify_all();
    }).detach();
  }

  void shutdown() override {
    const threads::MutexLock lock(mutex_);
    mutex_.await(idle_, [this]() REQUIRES(mutex_) { return active_ == 0; });
  }

 private:
  threads::Mutex mutex_;
  std::condition_variable idle_;
  const size_t limit_;
  size_t active_ GUARDED_BY(mutex_) = 0;
};

bool same_name(std::string_view a, std::string_view b) {
  return !CaseInsensitiveLess()(a, b) && !CaseInsensitiveLess()(b, a);
}

// Where a request ends must not be open to two readings (RFC 9112, 6.3): two Content-Length
// values that differ, a value that is no plain number, or a Content-Length beside a
// Transfer-Encoding. Identical repeated values are one length.
bool ambiguous_framing(const httplib::Headers& headers) {
  std::optional<std::string_view> length;
  bool transfer_encoding = false;
  for (const auto& [name, value] : headers) {
    if (same_name(name, "Transfer-Encoding")) transfer_encoding = true;
    if (!same_name(name, "Content-Length")) continue;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return true;
    if (length && *length != value) return true;
    length = value;
  }
  return length && transfer_encoding;
}

// Headers that the library adds to each request itself; a client can send the same names, so
// none of them can be trusted and the socket's own address is taken instead.
bool is_library_header(std::string_view name) {
  return same_name(name, "REMOTE_ADDR") || same_name(name, "REMOTE_PORT") ||
         same_name(name, "LOCAL_ADDR") || same_name(name, "LOCAL_PORT");
}

Request without_body(const httplib::Request& in) {
  // The library has already decoded in.path; routing works on the raw target.
  Request request = Request::make(in.method, in.target);
  for (const auto& [name, value] : in.headers) {
    if (!is_library_header(name)) request.headers.emplace(name, value);
  }
  request.remote_addr = in.remote_addr;
  return request;
}

void write_reply(Response&& reply, httplib::Response& out) {
  out.status = reply.status;
  for (auto& [name, value] : reply.headers) {
    if (same_name(name, "Content-Length")) continue;
    out.headers.emplace(name, value);
  }
  out.body = std::move(reply.body);
}

}  // namespace

struct Server::State {
  State(const App& app, ServerOptions options) : app(app), options(std::move(options)) {}

  const App& app;
  const ServerOptions options;
  Admission admission{options.max_handlers > 0
                          ? options.max_handlers
                          : 2 * std::max(1u, std::thread::hardware_concurrency())};
  httplib::Server server;
  int port = -1;
  int listening_socket = -1;  // as the library last created it
  std::thread loop;

  threads::Mutex mutex;
  std::condition_variable loop_ended;
  bool loop_done GUARDED_BY(mutex) = false;
};

Server::Server(const App& app, ServerOptions options)
    : state_(std::make_shared<State>(app, std::move(options))) {
  State* state = state_.get();
  httplib::Server& server = state->server;
  server.new_task_queue = [state] {
    return new ThreadPerConnection(state->options.max_connections);
  };
  // The library's default sets SO_REUSEPORT, which would let another process bind the same
  // port next to ours. The socket is noted to widen its backlog once it listens.
  server.set_socket_options([state](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    state->listening_socket = sock;
  });
  // Without it a reply written in two pieces (head, then body) waits for the client's delayed
  // acknowledgement, some 40 ms on a kept-alive connection. Accepted sockets inherit it from
  // the listening one.
  server.set_tcp_nodelay(true);
  // The library closes a kept-alive connection after 5 requests by default.
  server.set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  server.set_payload_max_length(state->options.max_body_bytes);
  server.set_keep_alive_timeout(state->options.keep_alive_timeout.count());
  // Without a handler the library answers an exception with its text in a header.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& out,
                                  std::exception_ptr) { write_reply(standard_reply(500), out); });

  // Runs once the request line and headers are in, before the body is read.
  server.set_pre_routing_handler([state](const httplib::Request& in, httplib::Response& out) {
    const ServerOptions& options = state->options;
    int refusal = 0;
    const auto sent = std::count_if(in.headers.begin(), in.headers.end(),
                                    [](const auto& h) { return !is_library_header(h.first); });
    if (static_cast<size_t>(sent) > options.max_header_count) {
      refusal = 431;
    } else if (ambiguous_framing(in.headers)) {
      refusal = 400;
    } else if (beyond_connection_limit &&
               !(options.admit_beyond_limit && options.admit_beyond_limit(without_body(in)))) {
      refusal = 503;
    }
    if (refusal == 0) return httplib::Server::HandlerResponse::Unhandled;
    write_reply(standard_reply(refusal), out);
    out.set_header("Connection", "close");
    if (refusal == 503) out.set_header("Retry-After", "1");
    return httplib::Server::HandlerResponse::Handled;
  });

  const auto handler = [state](const httplib::Request& in, httplib::Response& out) {
    // The library would cut the reply to a Range header while keeping our status 200, which
    // hands a client part of a file as if it were the whole. Ranges are not offered: every
    // reply is sent whole. (The request object is the library's own mutable local.)
    const_cast<httplib::Request&>(in).ranges.clear();
    Request request = without_body(in);
    request.body = in.body;
    const ServerOptions& options = state->options;
    const bool first = options.admit_beyond_limit && options.admit_beyond_limit(request);
    Response reply;
    {
      const HeldSlot slot(state->admission, first);
      reply = state->app.handle(std::move(request));
    }
    write_reply(std::move(reply), out);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
}

Server::~Server() {
  if (state_->loop.joinable()) stop();
}

int Server::start() {
  State& state = *state_;
  if (state.loop.joinable() || state.port >= 0) throw std::runtime_error("server already started");
  int port;
  if (state.options.port == 0) {
    port = state.server.bind_to_any_port(state.options.host);
  } else {
    port =
        state.server.bind_to_port(state.options.host, state.options.port) ? state.options.port : -1;
  }
  if (port < 0) {
    throw std::runtime_error("cannot bind " + state.options.host + ":" +
                             std::to_string(state.options.port));
  }
  // The library listens with a backlog of 5; listening again on the same socket only changes
  // the backlog.
  if (::listen(state.listening_socket, state.options.listen_backlog) != 0) {
    throw std::runtime_error("cannot listen on " + state.options.host + ":" + std::to_string(port));
  }
  state.port = port;
  state.loop = std::thread([keep = state_] {
    keep->server.listen_after_bind();
    const threads::MutexLock lock(keep->mutex);
    keep->loop_done = true;
    keep->loop_ended.notify_all();
  });
  return port;
}

int Server::port() const { return state_->port; }

bool Server::stop(std::chrono::milliseconds limit) {
  State& state = *state_;
  if (!state.loop.joinable()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The library forgets a stop that comes before its loop runs: wait for the loop first.
  while (!state.server.is_running()) {
    {
      const threads::MutexLock lock(state.mutex);
      if (state.loop_done) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.server.stop();
  bool ended;
  {
    const threads::MutexLock lock(state.mutex);
    ended = state.mutex.await_until(state.loop_ended, deadline,
                                    [&]() REQUIRES(state.mutex) { return state.loop_done; });
  }
  if (ended) {
    state.loop.join();
  } else {
    state.loop.detach();
  }
  return ended;
}

WaitWithoutSlot::WaitWithoutSlot() : admission_(held_slot), first_(held_slot_first) {
  if (admission_ == nullptr) return;
  held_slot = nullptr;
  admission_->leave();
}

WaitWithoutSlot::~WaitWithoutSlot() {
  if (admission_ == nullptr) return;
  admission_->enter(first_);
  held_slot = admission_;
}

void use_one_memory_arena() {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace http
