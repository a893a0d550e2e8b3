/*
 * Splits request targets into path and query, percent-encodes and decodes text, replaces invalid
 * UTF-8, and reads headers, query values, route parameters and cookies off a Request. Query names
 * and values go through percent_decode with "+" as a space and then repair_utf8, so what is stored
 * is valid UTF-8, while the path is kept raw. Header lookups rely on CaseInsensitiveLess being
 * transparent. Cookies are parsed again from the headers on every call.
 */
#include "lib/http/request.h"

#include <algorithm>
#include <cstdint>

namespace http {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Gives 0..15, or -1 for any other character, which percent_decode reads as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strips only spaces and tabs; when every character is one, begin lands past end and the empty
// view is returned, so &*begin is never taken on an empty range.
std::string_view trim(std::string_view s) {
  const auto not_space = [](char c) { return c != ' ' && c != '\t'; };
  auto begin = std::find_if(s.begin(), s.end(), not_space);
  auto end = std::find_if(s.rbegin(), s.rend(), not_space).base();
  return begin < end ? std::string_view(&*begin, static_cast<size_t>(end - begin))
                     : std::string_view();
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
size_t utf8_sequence_length(std::string_view s) {
  // The view must not be empty: b(0) is read unconditionally.
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = b(0);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t min;
  uint32_t cp;
  // Continuation bytes 0x80..0xBF and leads 0xF8..0xFF reach the else branch and are invalid.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates. For example, C3 A9 gives
  // cp = (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so its length is 2; C0 80 gives 0, below the
  // minimum 0x80, so it is rejected.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return ascii_lower(x) < ascii_lower(y);
  });
}

// Each byte is escaped on its own: "a b/é" becomes "a%20b%2F%C3%A9".
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escape needs two characters after "%", so "%4" at the end or "%zz" is copied literally. A
    // decoded "%2B" is never turned into a space because the continue skips the plus check:
    // "a%2Bb+c" gives "a+b c".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = utf8_sequence_length(text.substr(i));
    // Invalid input is replaced one byte at a time, so C3 followed by "(" becomes the UTF-8 form
    // of U+FFFD, then "(".
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view query) {
  std::map<std::string, std::string> result;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces, as in "a=1&&b=2", are skipped. A name without "=" gets the empty value, and
    // decoding comes before repair_utf8 because escapes can produce invalid bytes.
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string name = repair_utf8(percent_decode(pair.substr(0, eq), true));
    std::string value = eq == std::string_view::npos
                            ? std::string()
                            : repair_utf8(percent_decode(pair.substr(eq + 1), true));
    result.emplace(std::move(name), std::move(value));  // keeps the first occurrence
  }
  return result;
}

Request Request::make(std::string method, std::string_view target, Headers headers,
                      std::string body) {
  Request request;
  request.method = std::move(method);
  // The fragment is cut before the query is searched for: "/x?a=1#b?c" gives the path "/x" and
  // only a=1.
  const size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = parse_query(target.substr(question + 1));
  request.headers = std::move(headers);
  request.body = std::move(body);
  return request;
}

std::string Request::header(std::string_view name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool Request::has_header(std::string_view name) const {
  return headers.find(name) != headers.end();
}

std::optional<std::string> Request::query_value(std::string_view name) const {
  // The query map uses std::less<std::string>, so the name is copied into a string for the lookup.
  const auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::string Request::param(std::string_view name) const {
  const auto it = params.find(std::string(name));
  return it == params.end() ? std::string() : it->second;
}

std::map<std::string, std::string> Request::cookies() const {
  std::map<std::string, std::string> result;
  const auto [first, last] = headers.equal_range("Cookie");
  for (auto it = first; it != last; ++it) {
    std::string_view rest = it->second;
    while (!rest.empty()) {
      const size_t semicolon = rest.find(';');
      const std::string_view item = trim(rest.substr(0, semicolon));
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      // Items without "=" or with an empty name are dropped, and one pair of surrounding quotes is
      // removed from a value: "a=1; b=\"x y\"; =z; a=2" gives a = 1 and b = x y.
      const size_t eq = item.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      std::string_view value = trim(item.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      result.emplace(std::string(trim(item.substr(0, eq))), std::string(value));
    }
  }
  return result;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  auto all = cookies();
  const auto it = all.find(std::string(name));
  if (it == all.end()) return std::nullopt;
  return it->second;
}

}  // namespace http
