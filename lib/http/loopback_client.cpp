#include "lib/http/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace http {

LoopbackConnection::LoopbackConnection(int port, std::chrono::milliseconds timeout) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // Splits milliseconds into seconds and microseconds: 2500 ms gives 2 s and 500000 µs.
  const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                      static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  // Once a limit passes, recv or send returns an error, which the loops below report as a
  // runtime_error.
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  // Requests go out in one write anyway; this only keeps the client from adding a delay of
  // its own to what is measured.
  int yes = 1;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is saved before close, which may change it. The destructor does not run when the
    // constructor throws, so the socket is closed here.
    const int error = errno;
    ::close(socket_);
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

LoopbackConnection::~LoopbackConnection() { ::close(socket_); }

Response LoopbackConnection::send(std::string_view method, std::string_view target,
                                  const Headers& headers, std::string_view body) {
  std::string request;
  request.reserve(256 + body.size());
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  for (const auto& [name, value] : headers)
    request.append(name).append(": ").append(value + "\r\n");
  // POST and PUT always send a length, "Content-Length: 0" for an empty body; other methods send
  // one only when they have a body.
  if (!body.empty() || method == "POST" || method == "PUT") {
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  request.append("\r\n").append(body);
  for (std::size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("the connection ended while sending");
    sent += static_cast<std::size_t>(n);
  }

  // Starts from any bytes left over from the previous reply on this connection.
  std::string& in = pending_;
  const auto read_more = [&] {
    char buffer[65536];
    const ssize_t n = ::recv(socket_, buffer, sizeof(buffer), 0);
    if (n <= 0) throw std::runtime_error("the connection ended before the reply was whole");
    in.append(buffer, static_cast<std::size_t>(n));
  };
  std::size_t head_end;
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos) read_more();

  Response response;
  response.status = 0;
  std::size_t length = 0;
  std::size_t line_start = in.find("\r\n") + 2;
  // The status is bytes 9 to 11 of the status line: "HTTP/1.1 200 OK" gives "200". A head of 12
  // bytes or fewer leaves the status at 0.
  if (in.size() > 12) response.status = std::stoi(in.substr(9, 3));
  while (line_start < head_end) {
    const std::size_t line_end = in.find("\r\n", line_start);
    const std::string_view line(in.data() + line_start, line_end - line_start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::string value(line.substr(colon + 1));
      // Spaces after the colon are removed; lines without a colon are skipped.
      value.erase(0, value.find_first_not_of(' '));
      // Neither name ordering before the other means the names are equal apart from case.
      if (!CaseInsensitiveLess()(name, "Content-Length") &&
          !CaseInsensitiveLess()("Content-Length", name)) {
        length = std::stoul(value);
      }
      response.headers.emplace(std::move(name), std::move(value));
    }
    line_start = line_end + 2;
  }
  const std::size_t body_start = head_end + 4;
  while (in.size() < body_start + length) read_more();
  response.body = in.substr(body_start, length);
  // Only this reply's bytes are removed; whatever follows it waits in pending_ for the next send.
  in.erase(0, body_start + length);
  return response;
}

}  // namespace http
