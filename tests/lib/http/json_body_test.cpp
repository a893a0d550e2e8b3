/*
 * Checks the JSON body helpers on POST requests built by with_body. require_json checks the
 * content type before it parses the body and refuses with an HttpError. json_or_null never throws
 * and yields null instead. preferred_media_type ranks the entries of an Accept header, and
 * prefers_json is true only when JSON comes first.
 */
#include "lib/http/json_body.h"

#include <gtest/gtest.h>

#include "lib/http/response.h"

namespace http {
namespace {

Request with_body(std::string content_type, std::string body) {
  Headers headers;
  // An empty content type means the request has no Content-Type header at all, not an empty one.
  if (!content_type.empty()) headers.emplace("Content-Type", content_type);
  return Request::make("POST", "/api/lessons", std::move(headers), std::move(body));
}

// The status require_json answers with, or 0 when it accepts the body.
int refusal(const Request& request) {
  // Turns the HttpError that require_json throws into its status. Any other exception escapes and
  // fails the test.
  try {
    require_json(request);
    return 0;
  } catch (const HttpError& error) {
    return error.response().status;
  }
}

TEST(RequireJson, ContentTypeThenParse) {
  struct Case {
    std::string content_type;
    std::string body;
    int status;
  } cases[] = {
      {"application/json", "{\"a\":1}", 0},
      {"Application/JSON; charset=utf-8", "[1]", 0},
      {"application/merge-patch+json", "{}", 0},
      {"application/json", "null", 0},
      {"", "{}", 415},
      {"text/plain", "{}", 415},
      {"application/x-www-form-urlencoded", "a=1", 415},
      {"application/+json", "{}", 415},
      {"text/json", "{}", 415},
      {"application/jsonp", "{}", 415},
      {"application/json", "", 400},
      {"application/json", "{\"a\":", 400},
      {"application/json", "{'a': 1}", 400},
      {"application/json", "\"\xFF\"", 400},
      {"text/plain", "", 415},  // the type is judged first
      {"application/json", std::string(256, '[') + std::string(256, ']'), 0},
      // Deeper bodies would overflow the request thread's stack when a handler copies them.
      {"application/json", std::string(257, '[') + std::string(257, ']'), 400},
      {"application/json", std::string(300000, '['), 400},
  };
  // The body in the failure message shows which case failed.
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(with_body(c.content_type, c.body)), c.status)
        << c.content_type << " / " << c.body;
  }
}

TEST(RequireJson, KeepsMemberOrder) {
  const auto doc = require_json(with_body("application/json", "{\"z\":1,\"a\":2,\"m\":3}"));
  // Members keep the order they were sent in, rather than being sorted.
  EXPECT_EQ(doc.dump(), "{\"z\":1,\"a\":2,\"m\":3}");
}

// Every failure listed for require_json yields null here instead of an exception.
TEST(JsonOrNull, NeverFails) {
  EXPECT_EQ(json_or_null(with_body("application/json", "{\"sequence\":\"A\"}"))["sequence"], "A");
  EXPECT_TRUE(json_or_null(with_body("application/json", "")).is_null());
  EXPECT_TRUE(json_or_null(with_body("application/json", "{broken")).is_null());
  EXPECT_TRUE(json_or_null(with_body("text/plain", "{\"a\":1}")).is_null());
  EXPECT_TRUE(json_or_null(with_body("", "{\"a\":1}")).is_null());
  // Passing false skips the content-type check, so a text/plain body is still parsed.
  EXPECT_EQ(json_or_null(with_body("text/plain", "{\"a\":1}"), false)["a"], 1);
  EXPECT_TRUE(json_or_null(with_body("", "nope"), false).is_null());
  EXPECT_TRUE(json_or_null(with_body("application/json",
                                     std::string(300000, '[') + std::string(300000, ']')))
                  .is_null());
}

TEST(PreferredMediaType, Ranking) {
  struct Case {
    std::string accept;
    std::string first;
  } cases[] = {
      {"", ""},
      {"application/json", "application/json"},
      {"Application/JSON; charset=utf-8", "application/json"},
      {"application/json, text/html", "application/json"},
      {"text/html, application/json", "text/html"},
      {"text/html;q=0.9, application/json", "application/json"},
      {"application/json;q=0.5, */*;q=0.8", "*/*"},
      {"*/*, application/json", "*/*"},
      {"text/html;q=0.8, application/json;q=0.8", "text/html"},
      {"application/json;q=0, text/html;q=0.1", "text/html"},
      {"application/json;q=0", ""},
      {"application/json;q=abc, text/html;q=0.9", "application/json"},
      {"text/html;level=1;q=0.2, application/json;q=0.3", "application/json"},
      {"application/json;q=2, text/html;q=1", "application/json"},
      {" , ,application/json", "application/json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preferred_media_type(c.accept), c.first) << c.accept;
  }
}

TEST(PrefersJson, OnlyWhenJsonRanksFirst) {
  EXPECT_TRUE(prefers_json(Request::make("POST", "/pdf", {{"accept", "application/json"}})));
  EXPECT_FALSE(prefers_json(Request::make("POST", "/pdf")));
  EXPECT_FALSE(prefers_json(Request::make("POST", "/pdf", {{"Accept", "*/*"}})));
}

}  // namespace
}  // namespace http
