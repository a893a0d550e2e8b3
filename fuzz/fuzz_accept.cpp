// The header and query readers of the HTTP layer on arbitrary text: the Accept header's first
// choice, the JSON content-type test, query strings, percent-decoding, UTF-8 repair and
// cookies. Checks the promises their headers make about the results.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/http/json_body.h"
#include "lib/http/request.h"
#include "lib/text/text.h"

namespace {

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "%s for input of %zu bytes\n", what, input.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string preferred = http::preferred_media_type(input);
  // Lower-cased, without parameters, never padded, never a list.
  for (char c : preferred) {
    require(!(c >= 'A' && c <= 'Z'), "upper case in the preferred type", input);
    require(c != ';' && c != ',', "parameter or list in the preferred type", input);
  }
  require(preferred.empty() || (preferred.front() != ' ' && preferred.back() != ' '),
          "padded preferred type", input);
  // Putting a parameter-free "application/json;q=0" in front never changes the winner,
  // and neither does repeating the whole header after itself.
  require(http::preferred_media_type("application/json;q=0," + std::string(input)) == preferred,
          "a refused entry changed the choice", input);
  require(http::preferred_media_type(std::string(input) + "," + std::string(input)) == preferred,
          "a repeated header changed the choice", input);

  http::Request request = http::Request::make("GET", "/");
  request.headers.emplace("Accept", std::string(input));
  request.headers.emplace("Cookie", std::string(input));
  require(http::prefers_json(request) == (preferred == "application/json"),
          "prefers_json disagrees with preferred_media_type", input);
  (void)http::is_json_content_type(input);
  (void)request.cookies();

  for (const auto& [name, value] : http::parse_query(input)) {
    require(text::is_valid_utf8(name) && text::is_valid_utf8(value), "query not UTF-8", input);
  }
  const std::string decoded = http::percent_decode(input, /*plus_as_space=*/true);
  require(decoded.size() <= input.size(), "decoding grew the text", input);
  require(text::is_valid_utf8(http::repair_utf8(input)), "repair left invalid UTF-8", input);

  // The same through a whole request target.
  const http::Request made = http::Request::make("GET", "/x?" + std::string(input));
  for (const auto& [name, value] : made.query) {
    require(text::is_valid_utf8(name) && text::is_valid_utf8(value), "query not UTF-8", input);
  }
  return 0;
}
