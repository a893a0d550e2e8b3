/*
 * Checks the request helpers. percent_decode leaves malformed escapes alone and decodes only once.
 * percent_encode keeps only unreserved characters, so encoding then decoding returns the input.
 * repair_utf8 replaces invalid byte sequences. Request::make keeps the path encoded but decodes
 * and repairs query values. Header names are matched without regard to case, and cookies are read
 * from every Cookie header.
 */
#include "lib/http/request.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    std::string in;
    bool plus;
    std::string out;
  } cases[] = {
      {"abc", false, "abc"},
      {"%C3%A9t%c3%a9", false, "\xC3\xA9t\xC3\xA9"},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%2e%2E", false, ".."},
      {"%2F", false, "/"},
      {"%00", false, std::string(1, '\0')},
      {"%252e", false, "%2e"},  // decoded once only
      {"%", false, "%"},
      {"%4", false, "%4"},
      {"%zz", false, "%zz"},
      {"100%", false, "100%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
  }
}

TEST(PercentEncode, KeepsOnlyUnreservedAndRoundTrips) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Az09-_.~", "Az09-_.~"},
      {"a b+c", "a%20b%2Bc"},
      {"Français & co", "Fran%C3%A7ais%20%26%20co"},
      {"../x?y=1#z", "..%2Fx%3Fy%3D1%23z"},
      {std::string("a\0b", 3), "a%00b"},
      {"\xFF", "%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
    EXPECT_EQ(percent_decode(percent_encode(c.in)), c.in) << c.in;
    EXPECT_EQ(percent_decode(percent_encode(c.in), true), c.in) << c.in;  // as a query value
  }
}

TEST(RepairUtf8, ReplacesOnlyInvalidSequences) {
  EXPECT_EQ(repair_utf8("Leçon — 😀"), "Leçon — 😀");
  // Valid multibyte text passes unchanged, while each byte of an invalid sequence gets its own
  // three-byte replacement. So the overlong pair yields two replacements and the surrogate yields
  // three.
  EXPECT_EQ(repair_utf8("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(repair_utf8("\xC3"), "\xEF\xBF\xBD");                                  // truncated
  EXPECT_EQ(repair_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong "/"
  EXPECT_EQ(repair_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(RequestMake, SplitsPathAndDecodesQuery) {
  const Request r = Request::make(
      "GET", "/new?sequence=S%C3%A9quence+A&subject=Fran%C3%A7ais&number=3&number=4&flag#frag");
  EXPECT_EQ(r.path, "/new");
  EXPECT_EQ(r.query_value("sequence"), "Séquence A");
  EXPECT_EQ(r.query_value("subject"), "Français");
  EXPECT_EQ(r.query_value("number"), "3");  // first occurrence wins
  // A key with no '=' has an empty value, which differs from a missing key's nullopt.
  EXPECT_EQ(r.query_value("flag"), "");
  EXPECT_EQ(r.query_value("missing"), std::nullopt);
  // The size is four, one per distinct name, even though "number" appears twice.
  EXPECT_EQ(r.query.size(), 4u);
}

TEST(RequestMake, KeepsPathEncoded) {
  const Request r = Request::make("GET", "/static/%2e%2e/x?a=%FF");
  // The path keeps its escapes so that routing can judge the raw segments, while the query value's
  // invalid byte is repaired.
  EXPECT_EQ(r.path, "/static/%2e%2e/x");
  EXPECT_EQ(r.query_value("a"), "\xEF\xBF\xBD");
}

TEST(RequestHeaders, NamesIgnoreCase) {
  Request r;
  r.headers.emplace("Content-Type", "application/json");
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.header("CONTENT-TYPE"), "application/json");
  EXPECT_TRUE(r.has_header("content-TYPE"));
  // An absent header reads as an empty string, so has_header is needed to tell it apart from an
  // empty value.
  EXPECT_EQ(r.header("Accept"), "");
  EXPECT_FALSE(r.has_header("Accept"));
}

TEST(RequestCookies, ParsesEveryCookieHeader) {
  Request r;
  // Both headers are read whatever the case of their name, and the first "a" wins. Spaces are
  // trimmed and quotes removed. A pair with no '=' or with an empty name is dropped, which leaves
  // four cookies.
  r.headers.emplace("cookie", "a=1; velumo_session=tok-en_1 ;b=\"quoted\"");
  r.headers.emplace("Cookie", "a=2; c=3; junk; =x");
  EXPECT_EQ(r.cookie("velumo_session"), "tok-en_1");
  EXPECT_EQ(r.cookie("a"), "1");
  EXPECT_EQ(r.cookie("b"), "quoted");
  EXPECT_EQ(r.cookie("c"), "3");
  EXPECT_EQ(r.cookie("junk"), std::nullopt);
  EXPECT_EQ(r.cookie("missing"), std::nullopt);
  EXPECT_EQ(r.cookies().size(), 4u);
}

}  // namespace
}  // namespace http
