#include "lib/http/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace http {
namespace {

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
      std::lock_guard lock(mutex_);
      beyond = active_ >= limit_;
      ++active_;
    }
    std::thread([this, beyond, task = std::move(task)]() mutable {
      beyond_connection_limit = beyond;
      task();
      task = nullptr;
      std::lock_guard lock(mutex_);
      --active_;
      idle_.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  const size_t limit_;
  size_t active_ = 0;
};

bool same_name(std::string_view a, std::string_view b) {
  return !CaseInsensitiveLess()(a, b) && !CaseInsensitiveLess()(b, a);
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
  httplib::Server server;
  int port = -1;
  std::thread loop;

  std::mutex mutex;
  std::condition_variable loop_ended;
  bool loop_done = false;
};

Server::Server(const App& app, ServerOptions options)
    : state_(std::make_shared<State>(app, std::move(options))) {
  State* state = state_.get();
  httplib::Server& server = state->server;
  server.new_task_queue = [state] {
    return new ThreadPerConnection(state->options.max_connections);
  };
  // The library's default sets SO_REUSEPORT, which would let another process bind the same
  // port next to ours.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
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
    write_reply(state->app.handle(std::move(request)), out);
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
  state.port = port;
  state.loop = std::thread([keep = state_] {
    keep->server.listen_after_bind();
    std::lock_guard lock(keep->mutex);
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
      std::lock_guard lock(state.mutex);
      if (state.loop_done) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.server.stop();
  std::unique_lock lock(state.mutex);
  const bool ended = state.loop_ended.wait_until(lock, deadline, [&] { return state.loop_done; });
  lock.unlock();
  if (ended) {
    state.loop.join();
  } else {
    state.loop.detach();
  }
  return ended;
}

}  // namespace http
