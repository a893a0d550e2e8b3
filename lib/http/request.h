#pragma once
// One HTTP request as the application sees it, whether it came through the loopback server or
// the in-process client. Plain value; not synchronised.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Orders header names without regard to ASCII case ("content-type" == "Content-Type").
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Header fields in arrival order per name; a name may repeat (Set-Cookie).
using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;

struct Request {
  std::string method = "GET";
  // The path as sent on the request line, still percent-encoded and without the query. It is
  // never normalised: "/static/../x" stays as it is. Routing decodes it segment by segment.
  std::string path = "/";
  // The query parameters, percent-decoded ("+" read as a space). The first occurrence of a
  // name wins. Invalid UTF-8 after decoding is replaced by U+FFFD.
  std::map<std::string, std::string> query;
  Headers headers;
  std::string body;
  // The peer's address as the socket reports it; empty for the in-process client.
  std::string remote_addr;
  // The route's {name} segments, percent-decoded; filled by App::handle before the handler
  // runs.
  std::map<std::string, std::string> params;

  // Builds a request from a request target such as "/semainier?year=2026&week=1".
  static Request make(std::string method, std::string_view target, Headers headers = {},
                      std::string body = {});

  // The first value of the header, or the empty text when it is absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;

  // The first value of the query parameter, or nothing.
  std::optional<std::string> query_value(std::string_view name) const;

  // The route parameter (empty when the route has none of that name).
  std::string param(std::string_view name) const;

  // Cookies from every Cookie header; the first occurrence of a name wins.
  std::map<std::string, std::string> cookies() const;
  // The cookie's value, or nothing when the request does not carry it.
  std::optional<std::string> cookie(std::string_view name) const;
};

// Percent-decodes `text`. Malformed escapes are kept as they are. With `plus_as_space`, "+"
// becomes a space (query strings). The result may hold any byte, NUL and "/" included.
std::string percent_decode(std::string_view text, bool plus_as_space = false);

// Percent-encodes every byte but the unreserved characters of RFC 3986 (letters, digits,
// "-", "_", ".", "~"): safe in a path segment and in a query value alike.
std::string percent_encode(std::string_view text);

// Replaces every invalid UTF-8 sequence of `text` by U+FFFD.
std::string repair_utf8(std::string_view text);

// Parses a query string ("a=1&b=x+y") the way Request::make does.
std::map<std::string, std::string> parse_query(std::string_view query);

}  // namespace http
