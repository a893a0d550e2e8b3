#pragma once
// One kept-alive connection to a server on 127.0.0.1, as the window's web view holds one: for
// benchmarks and tests that must see what a real client sees (the sockets, their delays, the
// connection limit). Each request goes out in a single write; each reply is read whole, framed
// by its Content-Length as Server writes it. Not synchronised: one thread per connection.

#include <chrono>
#include <string>
#include <string_view>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace http {

class LoopbackConnection {
 public:
  // Connects to 127.0.0.1:`port`; every later read or write gives up after `timeout`. Throws
  // std::system_error when the connection cannot be made.
  explicit LoopbackConnection(int port,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ~LoopbackConnection();
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  // Sends `method` `target` (a path with an optional query) with Host and Content-Length
  // added, and returns the reply (status, headers, body). Throws std::runtime_error when the
  // connection ends or stays silent beyond the timeout before the reply is whole; the
  // connection is then unusable. Not for HEAD, whose reply announces a body it does not carry.
  Response send(std::string_view method, std::string_view target, const Headers& headers = {},
                std::string_view body = {});

  Response get(std::string_view target) { return send("GET", target); }
  Response post_json(std::string_view target, std::string_view json) {
    return send("POST", target, {{"Content-Type", "application/json"}}, json);
  }

 private:
  int socket_ = -1;
  std::string pending_;  // bytes read beyond the last reply
};

}  // namespace http
