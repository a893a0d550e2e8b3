#pragma once
// One HTTP reply and the helpers that build the usual kinds: JSON, HTML, redirects, files,
// and the server's own replies for refused or failed requests. Plain value; not synchronised.

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/http/request.h"

namespace http {

struct Response {
  int status = 200;
  Headers headers;
  std::string body;

  // The first value of the header, or the empty text.
  std::string header(std::string_view name) const;
  // Replaces every value of the header by `value`. Throws std::invalid_argument when the name
  // is not a token or the value holds CR, LF or NUL (which would split the reply).
  void set_header(std::string_view name, std::string_view value);
  // Adds one more value for the header, with the same checks.
  void add_header(std::string_view name, std::string_view value);

  // Adds a Set-Cookie header: "name=value; Path=/; HttpOnly; SameSite=Strict" (no expiry, so
  // it lasts as long as the browser keeps it). Throws std::invalid_argument for a name that is
  // not a token or a value that a cookie cannot hold unquoted.
  void set_cookie(std::string_view name, std::string_view value);

  // The body parsed as JSON (member order kept). Throws nlohmann::json::parse_error.
  nlohmann::ordered_json json() const;
};

// 200 (or `status`) with the document as compact JSON, non-ASCII characters written as they
// are. Invalid UTF-8 inside strings is replaced by U+FFFD rather than failing the reply.
Response json_response(const nlohmann::ordered_json& document, int status = 200);

// `html` with the type "text/html; charset=utf-8".
Response html_response(std::string html, int status = 200);

// A 302 redirect to `location` (a path of this server, such as "/setup").
Response redirect(std::string_view location);

enum class Disposition { kInline, kAttachment };

// The value of a Content-Disposition header for `filename`: "inline" or "attachment", then
// filename="..." with an ASCII stand-in (accented Latin letters lose their accent, anything
// else that is not printable ASCII, and quotes and backslashes, become "_"), followed by
// filename*=UTF-8''percent-encoded-name when the name is not plain ASCII.
std::string content_disposition(Disposition disposition, std::string_view filename);

// `bytes` with `content_type`, shown inline or offered for download under `filename`.
Response bytes_response(std::string bytes, std::string_view content_type, Disposition disposition,
                        std::string_view filename);

// The file at `path` with `content_type`. When `filename` is empty, no Content-Disposition is
// sent. Answers the standard 404 when `path` is not an existing regular file; throws
// std::filesystem::filesystem_error (leading to a 500) when it exists but cannot be read.
Response file_response(const std::filesystem::path& path, std::string_view content_type,
                       Disposition disposition = Disposition::kInline,
                       std::string_view filename = {});

// The server's own reply for `status` (400, 403, 404, 405, 413, 415, 500...): a short French
// HTML page that tells nothing about the failure's cause.
Response standard_reply(int status);

// The media type for a file name's extension (".js", ".css", ".svg", ".png", ".woff2",
// ".json", ".html", ...); "application/octet-stream" when unknown.
std::string content_type_for(const std::filesystem::path& path);

// Ends the request with `response`, from anywhere inside a handler (or the before-hook):
// App::handle answers with it unchanged. Built from a status alone, it carries the standard
// reply of that status.
class HttpError : public std::exception {
 public:
  explicit HttpError(int status) : response_(standard_reply(status)) {}
  explicit HttpError(Response response) : response_(std::move(response)) {}
  const Response& response() const { return response_; }
  const char* what() const noexcept override { return "HTTP error reply"; }

 private:
  Response response_;
};

}  // namespace http
