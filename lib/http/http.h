#pragma once
// The HTTP application layer in one include: requests and replies, JSON bodies, the App with
// its routes and static files, and the in-process client. The loopback server is in
// "lib/http/server.h".

#include "lib/http/app.h"
#include "lib/http/client.h"
#include "lib/http/json_body.h"
#include "lib/http/request.h"
#include "lib/http/response.h"
