#pragma once
// Reading JSON request bodies, and the Accept header's first choice.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/http/request.h"

namespace http {

// True when the media type of `content_type` (parameters such as charset ignored, case
// ignored) is "application/json" or a structured "application/...+json" type.
bool is_json_content_type(std::string_view content_type);

// The body of a request that must be JSON, member order kept. Throws HttpError(415) when the
// Content-Type is not a JSON type (or is missing), HttpError(400) when the body does not parse
// (the empty body, invalid UTF-8 and nesting deeper than 256 levels included).
nlohmann::ordered_json require_json(const Request& request);

// The body read without insisting: its JSON value when it parses, else null (a missing or
// empty body, text that is not JSON, or nesting deeper than 256 levels). With `require_json_type`,
// a body whose Content-Type is not a JSON type also counts as null; without it the body is parsed
// whatever its type.
nlohmann::ordered_json json_or_null(const Request& request, bool require_json_type = true);

// The media type that an Accept header ranks first, lower-cased and without parameters:
// the highest quality value wins, and entries of equal quality keep their order. Entries with
// q=0 are not acceptable and never win; a quality that does not read as a number counts as 1.
// Empty when the header is missing or names nothing acceptable. "*/*" is returned as it is.
std::string preferred_media_type(std::string_view accept_header);

// True when the request's Accept header ranks exactly "application/json" first.
bool prefers_json(const Request& request);

}  // namespace http
