/*
 * Tests the reply-building helpers directly on Response values, with no server involved. Header
 * and cookie setters throw std::invalid_argument on names and values the tests mark as unsafe in a
 * header line. Content-Disposition pairs an ASCII fallback name with a percent-encoded UTF-8 one.
 * The JSON, redirect, file, standard-error and content-type helpers are also covered, and
 * file_response reads a real file written into a temporary directory.
 */
#include "lib/http/response.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace http {
namespace {

// The rows trace the fallback name. é and ç lose their accent, so dictée-ça becomes dictee-ca. Œ
// and the emoji, two and four bytes in UTF-8, each become one underscore, so replacement goes by
// character and not by byte. Quote, backslash, CR and LF become underscores in filename= and are
// percent-encoded in filename*. A pure ASCII name, even one with a space, gets no filename* part.
TEST(ContentDisposition, Cases) {
  struct Case {
    Disposition disposition;
    std::string name;
    std::string expected;
  } cases[] = {
      {Disposition::kAttachment, "lecon.pdf", "attachment; filename=\"lecon.pdf\""},
      {Disposition::kInline, "a b.pdf", "inline; filename=\"a b.pdf\""},
      {Disposition::kAttachment, "dictée-ça.pdf",
       "attachment; filename=\"dictee-ca.pdf\"; filename*=UTF-8''dict%C3%A9e-%C3%A7a.pdf"},
      {Disposition::kAttachment, "Œuvre😀.pdf",
       "attachment; filename=\"_uvre_.pdf\"; filename*=UTF-8''%C5%92uvre%F0%9F%98%80.pdf"},
      {Disposition::kAttachment, "a\"b\\c.pdf",
       "attachment; filename=\"a_b_c.pdf\"; filename*=UTF-8''a%22b%5Cc.pdf"},
      {Disposition::kAttachment, "x\r\ny.pdf",
       "attachment; filename=\"x__y.pdf\"; filename*=UTF-8''x%0D%0Ay.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_disposition(c.disposition, c.name), c.expected) << c.name;
  }
}

// The three throwing calls cover CR LF inside a value, a space inside a name and a NUL inside a
// value. std::string("a\0b", 3) is needed because a plain literal would stop at the NUL.
TEST(ResponseHeaders, RefuseValuesThatWouldSplitTheReply) {
  Response r;
  EXPECT_THROW(r.set_header("Location", "/x\r\nSet-Cookie: a=b"), std::invalid_argument);
  EXPECT_THROW(r.set_header("Bad Name", "x"), std::invalid_argument);
  EXPECT_THROW(r.add_header("X", std::string("a\0b", 3)), std::invalid_argument);
  r.set_header("X-A", "1");
  // Names match regardless of case, so setting x-a replaces the X-A value instead of adding a
  // second entry: one entry remains and it reads 2.
  r.set_header("x-a", "2");
  EXPECT_EQ(r.headers.count("X-A"), 1u);
  EXPECT_EQ(r.header("X-A"), "2");
}

TEST(ResponseCookies, StrictHttpOnlyWholeSite) {
  Response r;
  // With no further arguments the cookie gets Path=/, HttpOnly and SameSite=Strict. A semicolon or
  // space in the value, or = in the name, throws.
  r.set_cookie("velumo_session", "abc-DEF_123");
  EXPECT_EQ(r.header("Set-Cookie"),
            "velumo_session=abc-DEF_123; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_THROW(r.set_cookie("s", "a;b"), std::invalid_argument);
  EXPECT_THROW(r.set_cookie("s", "a b"), std::invalid_argument);
  EXPECT_THROW(r.set_cookie("s=", "x"), std::invalid_argument);
}

TEST(JsonResponse, KeepsOrderAndWritesNonAsciiAsIs) {
  nlohmann::ordered_json doc;
  doc["ok"] = false;
  doc["error"] = "Séquence manquante.";
  doc["bad"] = std::string("a\xFF");
  const Response r = json_response(doc, 400);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"Séquence manquante.\",\"bad\":\"a\xEF\xBF\xBD\"}");
}

TEST(Redirect, Is302WithLocation) {
  const Response r = redirect("/setup");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.header("Location"), "/setup");
}

TEST(FileResponse, ServesFileOr404) {
  const velumo::support::TempDir temp("http-file-response-test-");
  const std::filesystem::path& dir = temp.path();
  std::ofstream(dir / "ça.pdf", std::ios::binary) << "%PDF-1.5\n";
  const Response found =
      file_response(dir / "ça.pdf", "application/pdf", Disposition::kAttachment, "ça.pdf");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, "%PDF-1.5\n");
  EXPECT_EQ(found.header("Content-Type"), "application/pdf");
  EXPECT_EQ(found.header("Content-Disposition"),
            "attachment; filename=\"ca.pdf\"; filename*=UTF-8''%C3%A7a.pdf");
  // A path that does not exist and a path naming a directory both give status 404 rather than a
  // throw.
  EXPECT_EQ(file_response(dir / "missing.pdf", "application/pdf").status, 404);
  EXPECT_EQ(file_response(dir, "application/pdf").status, 404);  // a folder is no file
}

TEST(StandardReply, FrenchHtmlWithoutDetails) {
  // Every listed status gets French HTML with a UTF-8 charset; only the 404 text is checked word
  // for word.
  for (int status : {400, 403, 404, 405, 415, 500}) {
    const Response r = standard_reply(status);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("lang=\"fr\""), std::string::npos);
  }
  EXPECT_NE(standard_reply(404).body.find("Page introuvable"), std::string::npos);
}

TEST(ContentTypeFor, KnownExtensions) {
  EXPECT_EQ(content_type_for("a/teaching-tools.js"), "text/javascript; charset=utf-8");
  // Extensions match regardless of case, as .CSS shows. A name with no extension falls back to
  // application/octet-stream.
  EXPECT_EQ(content_type_for("velumo.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("flags/vd.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("f.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("x.png"), "image/png");
  EXPECT_EQ(content_type_for("x.json"), "application/json");
  EXPECT_EQ(content_type_for("x"), "application/octet-stream");
}

}  // namespace
}  // namespace http
