/*
 * Routes HTTP requests. route() compiles each pattern into literal, parameter and rest segments;
 * dispatch() splits the request path the same way and tries each entry in insertion order with
 * match(); handle() wraps dispatch so that every exception becomes a reply. serve_static()
 * registers a {path} route whose handler uses resolve_inside() to keep file access within the
 * folder. Each route() call appends one element to routes_ and one to entries_, so the two stay in
 * step. The before-hook and the translator are single slots that each set call replaces.
 */
#include "lib/http/app.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace http {
namespace {

// The segments of a path that starts with "/": "/" has none, "/a/" has "a" and "".
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  // Callers pass a path that starts with "/", so dropping the first character drops that slash.
  // Example: "/a//b" gives "a", "", "b".
  if (path.size() <= 1) return segments;
  path.remove_prefix(1);
  while (true) {
    const size_t slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// A decoded segment that may stand for a parameter.
bool usable_parameter(const std::string& decoded) {
  return !decoded.empty() && decoded.find('/') == std::string::npos &&
         decoded.find('\0') == std::string::npos;
}

bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Compares path components rather than characters: /srv/www/x is within /srv/www, but
  // /srv/www2/x is not, because "www2" differs from "www".
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

}  // namespace

void App::route(std::string method, std::string pattern, std::string name, Handler handler) {
  if (pattern.empty() || pattern.front() != '/') {
    throw std::invalid_argument("route pattern must start with /: " + pattern);
  }
  std::vector<Segment> segments;
  const std::vector<std::string> parts = split_path(pattern);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // "{}" yields an empty parameter name and is refused just below.
    if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
      std::string parameter = part.substr(1, part.size() - 2);
      if (parameter.empty()) throw std::invalid_argument("empty parameter in " + pattern);
      if (parameter == "path") {
        if (i + 1 != parts.size()) throw std::invalid_argument("{path} must come last: " + pattern);
        segments.push_back({Segment::Kind::kRest, std::move(parameter)});
      } else {
        segments.push_back({Segment::Kind::kParameter, std::move(parameter)});
      }
    } else {
      // A brace anywhere else, as in "a{b}", makes the pattern malformed.
      if (part.find_first_of("{}") != std::string::npos) {
        throw std::invalid_argument("malformed segment in " + pattern);
      }
      segments.push_back({Segment::Kind::kLiteral, part});
    }
  }
  // Route is copied into the public list before being moved into the entry.
  Route route{std::move(method), std::move(pattern), std::move(name)};
  routes_.push_back(route);
  entries_.push_back({std::move(route), std::move(segments), std::move(handler)});
}

void App::serve_static(std::string prefix, std::filesystem::path folder) {
  // "static" becomes "/static/"; an empty prefix becomes "/", so its pattern is "/{path}".
  if (prefix.empty() || prefix.front() != '/') prefix.insert(prefix.begin(), '/');
  if (prefix.back() != '/') prefix.push_back('/');
  route("GET", prefix + "{path}", "static", [folder = std::move(folder)](const Request& request) {
    // The "path" parameter holds the decoded segments joined by "/", such as "css/a.css" for
    // /static/css/a.css.
    const auto file = resolve_inside(folder, request.param("path"));
    if (!file) return standard_reply(404);
    Response response = file_response(*file, content_type_for(*file));
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-cache");
    return response;
  });
}

void App::set_before(BeforeHook hook) { before_ = std::move(hook); }

void App::set_exception_translator(ExceptionTranslator translator) {
  translator_ = std::move(translator);
}

bool App::match(const std::vector<Segment>& pattern, const std::vector<std::string>& path,
                std::map<std::string, std::string>& params) {
  // dispatch reuses one map for every entry, so any parameters left by an earlier failed match are
  // cleared here.
  params.clear();
  size_t i = 0;
  for (const Segment& segment : pattern) {
    if (segment.kind == Segment::Kind::kRest) {
      // {path} needs at least one segment and takes all the rest. An empty segment, such as one
      // left by a trailing slash, fails usable_parameter, so the whole route does not match.
      if (i >= path.size()) return false;
      std::string joined;
      for (; i < path.size(); ++i) {
        const std::string decoded = percent_decode(path[i]);
        if (!usable_parameter(decoded)) return false;
        if (!joined.empty()) joined += '/';
        joined += repair_utf8(decoded);
      }
      params[segment.text] = std::move(joined);
      return true;
    }
    if (i >= path.size()) return false;
    // Literals are compared after decoding, so "%61" matches the literal "a".
    const std::string decoded = percent_decode(path[i]);
    if (segment.kind == Segment::Kind::kLiteral) {
      if (decoded != segment.text) return false;
    } else {
      if (!usable_parameter(decoded)) return false;
      params[segment.text] = repair_utf8(decoded);
    }
    ++i;
  }
  // Leftover request segments mean no match: "/a/b" does not match "/a".
  return i == path.size();
}

Response App::dispatch(Request& request) const {
  if (before_) {
    // The hook runs before the path is even checked, so it sees malformed paths too.
    if (auto answer = before_(request)) return std::move(*answer);
  }
  if (request.path.empty() || request.path.front() != '/') return standard_reply(404);
  const std::vector<std::string> segments = split_path(request.path);
  // Binding the const reference extends the temporary "GET" string's lifetime, so HEAD matches GET
  // routes.
  const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
  std::vector<std::string> allowed;
  std::map<std::string, std::string> params;
  // The first entry that matches both path and method wins. Entries that match only the path
  // collect their methods, each once, for the 405 reply.
  for (const Entry& entry : entries_) {
    if (!match(entry.segments, segments, params)) continue;
    if (entry.route.method == method) {
      request.params = std::move(params);
      return entry.handler(request);
    }
    if (std::find(allowed.begin(), allowed.end(), entry.route.method) == allowed.end()) {
      allowed.push_back(entry.route.method);
    }
  }
  if (allowed.empty()) return standard_reply(404);
  // HEAD is listed whenever GET is, since HEAD is served through GET routes; the header reads like
  // "GET, POST, HEAD".
  if (std::find(allowed.begin(), allowed.end(), "GET") != allowed.end()) allowed.push_back("HEAD");
  std::string allow;
  for (const std::string& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
  Response response = standard_reply(405);
  response.set_header("Allow", allow);
  return response;
}

// Takes the request by value because dispatch fills in its params.
Response App::handle(Request request) const {
  try {
    return dispatch(request);
  } catch (const HttpError& error) {
    return error.response();
  } catch (...) {
    if (translator_) {
      try {
        // A translator that returns nothing, or throws, falls through to the generic 500.
        if (auto answer = translator_(std::current_exception())) return std::move(*answer);
      } catch (...) {
        // A translator that fails leaves the request to the generic reply.
      }
    }
    // standard_reply can itself throw; the bare 500 has no body or headers.
    try {
      return standard_reply(500);
    } catch (...) {
      Response bare;
      bare.status = 500;
      return bare;
    }
  }
}

std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder,
                                                    std::string_view relative) {
  std::filesystem::path candidate = folder;
  while (true) {
    const size_t slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    // Segments are checked as text first, so "a/../b" is refused at ".." and "a//b" at its empty
    // segment, before the file system is touched.
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find('\\') != std::string_view::npos ||
        segment.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    candidate /= std::filesystem::path(std::string(segment));
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  std::error_code error;
  // canonical fails for a file that does not exist, which is answered like any other refusal.
  const std::filesystem::path real_folder = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  const std::filesystem::path real_file = std::filesystem::canonical(candidate, error);
  if (error) return std::nullopt;
  // Both paths are canonical, so a symbolic link pointing outside the folder fails the within
  // test. The folder itself is refused even though it lies within itself.
  if (!within(real_file, real_folder) || real_file == real_folder) return std::nullopt;
  if (!std::filesystem::is_regular_file(real_file, error)) return std::nullopt;
  return real_file;
}

}  // namespace http
