#pragma once
// The local-access guard: any program on the machine can reach a loopback port, so only the
// window, which received the launch token once through the bootstrap address, gets in.

#include <string>
#include <string_view>

#include "app/location/data_location.h"
#include "lib/http/app.h"

namespace velumo::desktop {

// The launch cookie's name; its value is the launch token.
inline constexpr char kSessionCookie[] = "velumo_session";

// The hook that runs before every request, rows tried in order:
//  1. "/bootstrap?token=<token>": 302 to "/" (a folder is known) or "/setup", setting the cookie;
//  2. cookie missing or not the token: 403;
//  3. not GET, with an Origin other than "http://" + Host: 403;
//  4. no data folder yet and the path is none of "/setup", "/settings/change-data-directory",
//     "/static/…": 302 to "/setup";
//  5. otherwise the request goes on to its route.
// Token comparisons take constant time. `location` must outlive the hook; its root is read
// anew for every request.
http::BeforeHook protect_local_app(std::string token, const location::DataLocation& location);

// Whether the request carries the launch token, as the cookie or as the bootstrap address's
// token: the window's own requests. In constant time.
bool carries_launch_token(const http::Request& request, std::string_view token);

}  // namespace velumo::desktop
