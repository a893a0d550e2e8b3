/*
 * Builds the guard that sits in front of every route. protect_local_app returns a closure that
 * holds its own copy of the launch token and a reference to the data location, and runs its checks
 * in a fixed order, so a bootstrap address with the right token sets the cookie before any cookie
 * is required. carries_launch_token repeats the same two token tests, but only answers yes or no.
 */
#include "app/desktop/guard.h"

#include "lib/crypto/crypto.h"
#include "lib/http/response.h"

namespace velumo::desktop {

http::BeforeHook protect_local_app(std::string token, const location::DataLocation& location) {
  return [token = std::move(token),
          &location](const http::Request& request) -> std::optional<http::Response> {
    // Read once here and used both for where bootstrap leads and for whether the setup redirect
    // applies.
    const bool folder_known = location.root().has_value();

    if (request.path == "/bootstrap" &&
        crypto::constant_time_equal(request.query_value("token").value_or(""), token)) {
      http::Response response = http::redirect(folder_known ? "/" : "/setup");
      response.set_cookie(kSessionCookie, token);
      return response;
    }

    if (!crypto::constant_time_equal(request.cookie(kSessionCookie).value_or(""), token)) {
      return http::standard_reply(403);
    }

    if (request.method != "GET" && request.has_header("Origin") &&
        request.header("Origin") != "http://" + request.header("Host")) {
      return http::standard_reply(403);
    }

    if (!folder_known && request.path != "/setup" &&
        request.path != "/settings/change-data-directory" &&
        !request.path.starts_with("/static/")) {
      return http::redirect("/setup");
    }
    return std::nullopt;
  };
}

bool carries_launch_token(const http::Request& request, std::string_view token) {
  const bool by_cookie =
      crypto::constant_time_equal(request.cookie(kSessionCookie).value_or(""), token);
  const bool by_address =
      request.path == "/bootstrap" &&
      crypto::constant_time_equal(request.query_value("token").value_or(""), token);
  // Both tests are computed before they are combined, so the cookie test runs even when the
  // address also matches.
  return by_cookie || by_address;
}

}  // namespace velumo::desktop
