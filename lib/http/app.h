#pragma once
// The HTTP application: a route table, a hook that runs before every request, static files
// from one folder, and the replies for requests that match nothing or fail. The loopback
// server and the in-process client both hand each request to App::handle, so the two answer
// alike.
//
// Thread-safety: set the routes, the hook and the translator before serving; after that,
// handle() may be called from any number of threads at once.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace http {

using Handler = std::function<Response(const Request&)>;

// Runs before routing, for every request (static files and unknown paths included); an
// answer ends the request there and no handler runs.
using BeforeHook = std::function<std::optional<Response>(const Request&)>;

// Turns an exception that escaped a handler into a reply; nothing means "not mine", and the
// generic 500 follows. Called inside a catch block, so std::rethrow_exception works.
using ExceptionTranslator = std::function<std::optional<Response>(std::exception_ptr)>;

struct Route {
  std::string method;
  std::string pattern;
  std::string name;
};

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Adds a route. `pattern` starts with "/" and is made of literal segments and parameters:
  // {slug} and {filename} (and any other {name}) match one non-empty segment, {path} matches
  // one or more non-empty segments and must come last. Segments are percent-decoded before
  // they are compared or handed over; a decoded segment that holds "/" or NUL matches no
  // parameter, so an encoded slash never makes a segment of its own. Routes are tried in
  // the order they were added. Throws std::invalid_argument for a malformed pattern.
  void route(std::string method, std::string pattern, std::string name, Handler handler);

  // Serves the files below `folder` as GET `prefix`{path} (prefix such as "/static/"), route
  // name "static". No request reaches outside `folder`: "." and ".." segments, backslashes,
  // empty segments and names whose real path (symbolic links followed) leaves the folder are
  // answered 404. The folder is looked at only when a request comes.
  void serve_static(std::string prefix, std::filesystem::path folder);

  void set_before(BeforeHook hook);
  void set_exception_translator(ExceptionTranslator translator);

  // Answers one request: the before-hook, then the first matching route. A path that no route
  // matches gets the standard 404; a path that routes match only under other methods gets the
  // standard 405 with an Allow header. HEAD is routed as GET (the server drops the body). An
  // HttpError ends the request with its reply; any other exception gets the translator's reply
  // or the standard 500, which never shows the exception's text. Never throws.
  Response handle(Request request) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  struct Segment {
    enum class Kind { kLiteral, kParameter, kRest } kind;
    std::string text;  // the literal, or the parameter's name
  };
  struct Entry {
    Route route;
    std::vector<Segment> segments;
    Handler handler;
  };

  Response dispatch(Request& request) const;
  static bool match(const std::vector<Segment>& pattern, const std::vector<std::string>& path,
                    std::map<std::string, std::string>& params);

  std::vector<Route> routes_;
  std::vector<Entry> entries_;
  BeforeHook before_;
  ExceptionTranslator translator_;
};

// The file that `relative` (a {path} value, "/"-separated and decoded) names below `folder`,
// or nothing when it would leave the folder or is not an existing regular file.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& folder,
                                                    std::string_view relative);

}  // namespace http
