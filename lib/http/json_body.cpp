#include "lib/http/json_body.h"

#include <cstdlib>
#include <vector>

#include "lib/http/response.h"

namespace http {
namespace {

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The media type of a Content-Type or Accept entry, without parameters.
std::string media_type(std::string_view value) {
  return lower(trim(value.substr(0, value.find(';'))));
}

// The quality of one Accept entry: its q parameter clamped to [0, 1], or 1.
double quality(std::string_view entry) {
  size_t semicolon = entry.find(';');
  while (semicolon != std::string_view::npos) {
    entry = entry.substr(semicolon + 1);
    semicolon = entry.find(';');
    const std::string_view parameter = trim(entry.substr(0, semicolon));
    const size_t eq = parameter.find('=');
    if (eq == std::string_view::npos || lower(trim(parameter.substr(0, eq))) != "q") continue;
    const std::string text(trim(parameter.substr(eq + 1)));
    char* end = nullptr;
    const double q = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || q != q) return 1.0;
    return q < 0 ? 0.0 : (q > 1 ? 1.0 : q);
  }
  return 1.0;
}

// Request bodies nested deeper than this are refused. Copying, comparing or printing a JSON
// value recurses once per level, so a body of a few hundred kilobytes of "[" would otherwise
// overflow the stack of the request thread (and end the whole server) in any handler that
// copies what it received. No document the pages send comes near this depth.
constexpr int kMaxDepth = 256;

struct TooDeep {};

nlohmann::ordered_json parse_bounded(const std::string& body, bool allow_exceptions) {
  const nlohmann::ordered_json::parser_callback_t bounded =
      [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) {
        if (depth >= kMaxDepth) throw TooDeep{};
        return true;
      };
  return nlohmann::ordered_json::parse(body, bounded, allow_exceptions);
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  const std::string type = media_type(content_type);
  if (type == "application/json") return true;
  const std::string_view prefix = "application/";
  const std::string_view suffix = "+json";
  return type.size() > prefix.size() + suffix.size() && type.starts_with(prefix) &&
         type.ends_with(suffix);
}

nlohmann::ordered_json require_json(const Request& request) {
  if (!is_json_content_type(request.header("Content-Type"))) throw HttpError(415);
  try {
    return parse_bounded(request.body, true);
  } catch (const nlohmann::json::exception&) {
    throw HttpError(400);
  } catch (const TooDeep&) {
    throw HttpError(400);
  }
}

nlohmann::ordered_json json_or_null(const Request& request, bool require_json_type) {
  if (require_json_type && !is_json_content_type(request.header("Content-Type"))) return nullptr;
  try {
    auto parsed = parse_bounded(request.body, /*allow_exceptions=*/false);
    return parsed.is_discarded() ? nlohmann::ordered_json() : parsed;
  } catch (const TooDeep&) {
    return nullptr;
  }
}

std::string preferred_media_type(std::string_view accept_header) {
  std::string best;
  double best_quality = 0.0;
  while (!accept_header.empty()) {
    const size_t comma = accept_header.find(',');
    const std::string_view entry = accept_header.substr(0, comma);
    accept_header =
        comma == std::string_view::npos ? std::string_view() : accept_header.substr(comma + 1);
    const std::string type = media_type(entry);
    if (type.empty()) continue;
    const double q = quality(entry);
    // Strictly greater: among equal qualities the earlier entry stays first.
    if (q > best_quality) {
      best = type;
      best_quality = q;
    }
  }
  return best;
}

bool prefers_json(const Request& request) {
  return preferred_media_type(request.header("Accept")) == "application/json";
}

}  // namespace http
