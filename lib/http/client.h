#pragma once
// Sends requests to an App without a socket, through App::handle: the before-hook, routing,
// static files and error replies behave exactly as behind the loopback server. Used by the
// self-test and by the endpoint tests. Holds a reference to the App, which must outlive it.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/http/app.h"

namespace http {

class Client {
 public:
  explicit Client(const App& app) : app_(app) {}

  Response send(Request request) const { return app_.handle(std::move(request)); }

  // `target` is a path with an optional query, such as "/semainier?year=2026".
  Response get(std::string_view target, Headers headers = {}) const {
    return send(Request::make("GET", target, std::move(headers)));
  }

  Response post(std::string_view target, std::string body, std::string_view content_type,
                Headers headers = {}) const {
    if (!content_type.empty()) headers.emplace("Content-Type", std::string(content_type));
    return send(Request::make("POST", target, std::move(headers), std::move(body)));
  }

  // Posts `document` as "application/json".
  Response post_json(std::string_view target, const nlohmann::ordered_json& document,
                     Headers headers = {}) const {
    return post(target, document.dump(), "application/json", std::move(headers));
  }

 private:
  const App& app_;
};

}  // namespace http
