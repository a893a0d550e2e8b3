// The lesson and sequence API through the in-process client, on a fresh data root.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/common/errors.h"
#include "app/lessons/lesson_store.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/yaml/yaml.h"
#include "tests/app/web/lesson_api_fixture.h"
#include "tests/support/temp_dir.h"

namespace velumo::web::testing {
namespace {

namespace fs = std::filesystem;
using lessons::CHANGED_ELSEWHERE_MESSAGE;
using lessons::GONE_MESSAGE;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

using LessonApiTest = AppTest;

// The API's revision is the SHA-256 hex of the raw file bytes, so tests recompute it from disk and
// compare it with what the server answered.
std::string file_revision(const fs::path& path) {
  return crypto::sha256_hex(files::read_file(path));
}

// The self-test's own road: create, change at the revision read, then try the stale revision.
TEST_F(LessonApiTest, CreateChangeThenStaleRevisionIsAConflict) {
  Json essay = lesson({{"title", "Essai autonome"},
                       {"sequence", "Essai"},
                       {"subject", "Français"},
                       {"lesson_number", "1"},
                       {"week_number", "1"},
                       {"planning_year", "2026"}});

  // With no slug the save creates a file whose slug comes from the title, as "Essai autonome"
  // gives "essai-autonome". A creation replaces nothing, so no archive is made.
  const http::Response created = post("/api/lessons", {{"lesson", essay}});
  ASSERT_EQ(created.status, 200) << created.body;
  const Json first = created.json();
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["slug"], "essai-autonome");
  const std::string first_revision = first["revision"];
  EXPECT_EQ(first_revision, file_revision(root_ / "lessons" / "essai-autonome.yaml"));
  EXPECT_TRUE(archived().empty());

  // Sending back the revision just read lets the change through. The replaced file is kept under
  // one "modification-…" folder in the archives, matched by the regex below.
  essay["general"]["level"] = "9H";
  const Json change{{"lesson", essay}, {"slug", "essai-autonome"}, {"revision", first_revision}};
  const http::Response changed = post("/api/lessons", change);
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json()["slug"], "essai-autonome");
  const std::string second_revision = changed.json()["revision"];
  EXPECT_NE(second_revision, first_revision);
  EXPECT_EQ(second_revision, file_revision(root_ / "lessons" / "essai-autonome.yaml"));
  EXPECT_THAT(archived(), ElementsAre(MatchesRegex("modification-[0-9]{8}-[0-9]{6}-[0-9]{6}/"
                                                   "essai-autonome\\.yaml")));

  // The same body still carries first_revision, which no longer matches the bytes on disk, so it
  // is refused. The file keeps the second revision and no second archive entry appears.
  const http::Response stale = post("/api/lessons", change);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(
      stale.json(),
      (Json{{"ok", false}, {"conflict", true}, {"error", std::string(CHANGED_ELSEWHERE_MESSAGE)}}));
  EXPECT_EQ(file_revision(root_ / "lessons" / "essai-autonome.yaml"), second_revision);
  EXPECT_EQ(archived().size(), 1u);
}

// Saving the same lesson writes the same bytes, so the hash-based revision is unchanged and there
// is no older version to archive.
TEST_F(LessonApiTest, SavingWithoutChangeKeepsRevisionAndArchivesNothing) {
  const Json body{{"lesson", lesson({{"title", "Dictée"}})}};
  const Json created = post("/api/lessons", body).json();
  Json again = body;
  again["slug"] = created["slug"];
  again["revision"] = created["revision"];
  const http::Response unchanged = post("/api/lessons", again);
  ASSERT_EQ(unchanged.status, 200);
  EXPECT_EQ(unchanged.json()["revision"], created["revision"]);
  EXPECT_TRUE(archived().empty());
}

// A conflict is a kind of invalid input: it must never come back as a 400.
TEST_F(LessonApiTest, ConflictsAnswer409WithTheirOwnMessage) {
  put("dictée.yaml", lesson({{"title", "Dictée"}}));
  const Json changed = lesson({{"title", "Dictée"}, {"level", "7H"}});
  struct Case {
    const char* name;
    Json body;
    std::string_view message;
  };
  // Every revision that differs from the file's hash gives the same conflict: missing, null,
  // empty, a number, or a 64-character hex string. A slug with no file behind it gives
  // GONE_MESSAGE instead.
  const std::vector<Case> cases = {
      {"no revision", {{"lesson", changed}, {"slug", "dictée"}}, CHANGED_ELSEWHERE_MESSAGE},
      {"null revision",
       {{"lesson", changed}, {"slug", "dictée"}, {"revision", nullptr}},
       CHANGED_ELSEWHERE_MESSAGE},
      {"empty revision",
       {{"lesson", changed}, {"slug", "dictée"}, {"revision", ""}},
       CHANGED_ELSEWHERE_MESSAGE},
      {"revision not text",
       {{"lesson", changed}, {"slug", "dictée"}, {"revision", 3}},
       CHANGED_ELSEWHERE_MESSAGE},
      {"other revision",
       {{"lesson", changed}, {"slug", "dictée"}, {"revision", std::string(64, 'a')}},
       CHANGED_ELSEWHERE_MESSAGE},
      {"vanished file",
       {{"lesson", changed}, {"slug", "lecture"}, {"revision", std::string(64, 'a')}},
       GONE_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::Response reply = post("/api/lessons", c.body);
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.json(),
              (Json{{"ok", false}, {"conflict", true}, {"error", std::string(c.message)}}));
  }
  // Refused saves leave the data root exactly as it was: no archive and no new file.
  EXPECT_TRUE(archived().empty());
  EXPECT_THAT(lesson_files(), ElementsAre("dictée.yaml"));
}

TEST_F(LessonApiTest, InvalidInputAnswers400) {
  put("dictée.yaml", lesson({{"title", "Dictée"}}));
  Json numeric_title = lesson();
  numeric_title["general"]["title"] = 12;
  Json missing_launch = lesson({{"title", "x"}});
  missing_launch.erase("launch");

  struct Case {
    const char* name;
    Json body;
    std::string expected_start;  // the error text starts so
  };
  // The error text starts with the path of the faulty field ("general.title: "), or with
  // "document: " when the lesson as a whole is wrong. Slugs with upper case or a slash are refused
  // as bad file names.
  const std::vector<Case> cases = {
      {"title not text", {{"lesson", numeric_title}}, "general.title: "},
      {"section missing", {{"lesson", missing_launch}}, "document: "},
      {"lesson not a mapping", {{"lesson", "Dictée"}}, "document: "},
      // Validation comes first: a bad lesson for a vanished file is not a conflict.
      {"invalid and vanished",
       {{"lesson", numeric_title}, {"slug", "lecture"}, {"revision", "x"}},
       "general.title: "},
      {"upper-case slug", {{"lesson", lesson()}, {"slug", "Notes"}}, "Nom de fichier invalide"},
      {"slug with a slash", {{"lesson", lesson()}, {"slug", "../x"}}, "Nom de fichier invalide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::Response reply = post("/api/lessons", c.body);
    EXPECT_EQ(reply.status, 400);
    const Json answer = reply.json();
    EXPECT_EQ(answer["ok"], false);
    // The absence of "conflict" is what tells the page this is invalid input, not a 409-style
    // conflict.
    EXPECT_FALSE(answer.contains("conflict"));
    EXPECT_THAT(answer["error"].get<std::string>(), StartsWith(c.expected_start));
  }
  EXPECT_THAT(lesson_files(), ElementsAre("dictée.yaml"));
  EXPECT_TRUE(archived().empty());
}

TEST_F(LessonApiTest, ValidationMessageIsTheStoresOwn) {
  Json broken = lesson();
  broken["general"]["title"] = 12;
  broken["activities"] = Json::array({Json{{"title", "a"}, {"procedure", 3}}});
  // A store on the same schema as the application gives the exact message to expect, so the API
  // must pass the store's text through unchanged.
  const lessons::LessonStore store(root_ / "lessons",
                                   fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json");
  std::string expected;
  try {
    store.validate(broken);
    FAIL() << "the schema accepted a numeric title";
  } catch (const InvalidInput& e) {
    expected = e.what();
  }
  const http::Response reply = post("/api/lessons", {{"lesson", broken}});
  ASSERT_EQ(reply.status, 400);
  EXPECT_EQ(reply.json()["error"], expected);
  // The lesson has two faults (the title and the activity's procedure), so the message must
  // contain more than one line.
  EXPECT_THAT(expected, HasSubstr("\n"));  // one line per error
}

TEST_F(LessonApiTest, MalformedBodies) {
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    int status;
    // When the reply comes from the HTTP layer, only the status is checked, because its body is
    // not the API's JSON.
    std::string error_mentions;  // empty: the HTTP layer's own reply
  };
  const std::vector<Case> cases = {
      {"not JSON type", R"({"lesson": {}})", "text/plain", 415, ""},
      {"empty body", "", "application/json", 400, ""},
      {"broken JSON", "{\"lesson\":", "application/json", 400, ""},
      {"a list", "[]", "application/json", 400, "objet JSON"},
      {"a text", "\"x\"", "application/json", 400, "objet JSON"},
      {"no lesson", R"({"slug": "x"})", "application/json", 400, "lesson"},
      {"slug not text", R"({"lesson": {}, "slug": 3})", "application/json", 400, "slug"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* target : {"/api/lessons", "/api/lessons/duplicate"}) {
      SCOPED_TRACE(target);
      const std::string_view path = target;
      // Duplicate ignores the slug, so the "slug not text" case is not an error for it and is
      // skipped there.
      if (path.ends_with("duplicate") && c.error_mentions == "slug") continue;
      const http::Response reply = client_->post(target, c.body, c.content_type);
      EXPECT_EQ(reply.status, c.status);
      if (!c.error_mentions.empty()) {
        EXPECT_EQ(reply.json()["ok"], false);
        EXPECT_THAT(reply.json()["error"].get<std::string>(), HasSubstr(c.error_mentions));
      }
    }
  }
  // No malformed body, on either route, may leave a lesson file behind.
  EXPECT_TRUE(lesson_files().empty());
}

// A number that the save could not write back as it was sent is refused with the field and the
// fix, whether the JSON parse kept it (up to 64 bits) or rounded it (beyond); nothing is written.
TEST_F(LessonApiTest, NumbersWithoutFaithfulFormAreRefused) {
  struct Case {
    const char* number;  // as written in the body, at lesson.extra
    const char* error;   // the start of the error; empty when the lesson saves, null for the
                         // HTTP layer's own 400 (a number that does not parse)
  };
  // Integers at or beyond the 64-bit limits, and nested ones (the path "extra.1.n" names array
  // index 1, then key n), are refused. The cases show the accepted range ends between
  // 9007199254740991 and 9007199254740992. "1e400" does not parse at all, and floating values that
  // do parse are kept.
  const std::vector<Case> cases = {
      {"18446744073709551616", "extra: le nombre entier 18446744073709551616 est trop grand pour"},
      {"123456789012345678901234567890", "extra: le nombre entier 123456789012345678901234567890"},
      {"-9223372036854775809", "extra: le nombre entier -9223372036854775809"},
      {"[1, {\"n\": 18446744073709551616}]", "extra.1.n: le nombre entier 18446744073709551616"},
      {"18446744073709551615", "extra: le nombre entier 18446744073709551615"},
      {"9007199254740992", "extra: le nombre entier 9007199254740992"},
      {"1e400", nullptr},
      {"9007199254740991", ""},
      {"-9007199254740991", ""},
      {"1e300", ""},
      {"2.5", ""},
  };
  // The "@" placeholder is later cut out of the serialized text and replaced by the raw literal,
  // so the server sees the number exactly as written, not as Json would reformat it. For example,
  // "extra":"@" becomes "extra":2.5.
  Json document = lesson({{"title", "Nombres"}});
  document["extra"] = "@";
  const std::string text = Json{{"lesson", document}}.dump();
  const std::size_t at = text.find("\"@\"");
  ASSERT_NE(at, std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // The slice skips at + 3 to drop the three characters of "@" together with its quotes.
    const std::string body = text.substr(0, at) + c.number + text.substr(at + 3);
    for (const char* target : {"/api/lessons", "/api/lessons/duplicate"}) {
      SCOPED_TRACE(target);
      const http::Response reply = client_->post(target, body, "application/json");
      if (c.error == nullptr) {
        EXPECT_EQ(reply.status, 400);
        EXPECT_TRUE(lesson_files().empty());
        continue;
      }
      // An empty error string marks a success. The file is read back through YAML and must hold
      // the same value with the same JSON type, for example 2.5 staying a float and
      // 9007199254740991 an integer.
      if (*c.error == 0) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        const std::string slug = reply.json()["slug"];
        const Json sent = Json::parse(body)["lesson"];
        const Json saved = yaml::load(files::read_file(root_ / "lessons" / (slug + ".yaml")));
        EXPECT_EQ(saved["extra"], sent["extra"]);
        EXPECT_EQ(saved["extra"].type(), sent["extra"].type());
        // The saved file is removed so that the later cases' lesson_files().empty() checks, and
        // the next target's save, start from an empty folder.
        fs::remove(root_ / "lessons" / (slug + ".yaml"));
        continue;
      }
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.json()["ok"], false);
      EXPECT_THAT(reply.json()["error"].get<std::string>(), StartsWith(c.error));
      // Beyond the field, the refusal must also point to the fix: writing the number between
      // quotes.
      EXPECT_THAT(reply.json()["error"].get<std::string>(), HasSubstr("entre guillemets"));
      EXPECT_TRUE(lesson_files().empty());
    }
  }
}

TEST_F(LessonApiTest, EmptySlugCreatesAndTakenNamesGetACounter) {
  put("dictée.yaml", lesson({{"title", "Dictée"}}));
  const Json body{{"lesson", lesson({{"title", "Dictée"}})}, {"slug", ""}, {"revision", ""}};
  // An empty slug, a null slug, or a revision with no slug all create. Taken names get a counter
  // starting at 2, so with dictée.yaml present the saves give dictée-2, then -3, then -4.
  EXPECT_EQ(post("/api/lessons", body).json()["slug"], "dictée-2");
  EXPECT_EQ(post("/api/lessons", {{"lesson", lesson({{"title", "Dictée"}})}, {"slug", nullptr}})
                .json()["slug"],
            "dictée-3");
  // A revision means nothing for a new lesson, whatever it holds.
  EXPECT_EQ(post("/api/lessons", {{"lesson", lesson({{"title", "Dictée"}})}, {"revision", 3}})
                .json()["slug"],
            "dictée-4");
}

TEST_F(LessonApiTest, DuplicateAppendsCopyToTitleAndSlug) {
  const Json original = lesson({{"title", "Dictée"}, {"subject", "Français"}});
  put("dictée.yaml", original);
  const std::string original_bytes = files::read_file(root_ / "lessons" / "dictée.yaml");

  // Slug and revision are ignored: a copy never replaces anything.
  const http::Response copy =
      post("/api/lessons/duplicate", {{"lesson", original}, {"slug", "dictée"}, {"revision", "x"}});
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(copy.json()["ok"], true);
  EXPECT_EQ(copy.json()["slug"], "dictée-copie");
  const fs::path copy_path = root_ / "lessons" / "dictée-copie.yaml";
  EXPECT_EQ(copy.json()["revision"], file_revision(copy_path));
  const lessons::LessonStore store(root_ / "lessons",
                                   fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json");
  const Json stored = store.load("dictée-copie");
  EXPECT_EQ(stored["general"]["title"], "Dictée — copie");
  EXPECT_EQ(stored["general"]["subject"], "Français");

  const http::Response copy_of_copy = post("/api/lessons/duplicate", {{"lesson", stored}});
  EXPECT_EQ(copy_of_copy.json()["slug"], "dictée-copie-copie");
  EXPECT_EQ(store.load("dictée-copie-copie")["general"]["title"], "Dictée — copie — copie");

  EXPECT_EQ(post("/api/lessons/duplicate", {{"lesson", original}}).json()["slug"],
            "dictée-copie-2");
  // The lesson built with no overrides yields the bare slug "copie".
  EXPECT_EQ(post("/api/lessons/duplicate", {{"lesson", lesson()}}).json()["slug"], "copie");

  // The original's bytes are untouched and nothing is archived, since a copy never replaces a
  // file.
  EXPECT_EQ(files::read_file(root_ / "lessons" / "dictée.yaml"), original_bytes);
  EXPECT_TRUE(archived().empty());
}

TEST_F(LessonApiTest, DuplicateRefusesLessonsWithoutTitleOrSchema) {
  Json no_general = lesson();
  no_general.erase("general");
  Json numeric_title = lesson();
  numeric_title["general"]["title"] = 4;
  Json bad_activity = lesson({{"title", "Dictée"}});
  bad_activity["activities"] = Json::array({Json{{"title", 1}}});
  // A missing general section, a non-text title, an activity with a numeric title, and a document
  // that is plain text are all refused before anything is written.
  for (const Json& document : {no_general, numeric_title, bad_activity, Json("Dictée")}) {
    SCOPED_TRACE(document.dump());
    const http::Response reply = post("/api/lessons/duplicate", {{"lesson", document}});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json()["ok"], false);
    EXPECT_FALSE(reply.json()["error"].get<std::string>().empty());
  }
  EXPECT_TRUE(lesson_files().empty());
}

// The editor polls this while a lesson is open: it must follow the bytes on disk, whatever
// they hold (also bytes that are no valid lesson), and say "gone" rather than fail.
TEST_F(LessonApiTest, RevisionFollowsTheFileOnDisk) {
  const fs::path file = root_ / "lessons" / "dictée.yaml";
  const auto revision_of = [&](const std::string& target) {
    const http::Response reply = client_->get(target);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json();
  };
  // "%C3%A9" is the URL encoding of the UTF-8 "é", so this asks about dictée.
  const std::string target = "/api/lessons/dict%C3%A9e/revision";

  // A missing file answers 200 with a null revision rather than an error, so the editor can tell
  // that the file is gone.
  EXPECT_EQ(revision_of(target), (Json{{"ok", true}, {"revision", nullptr}}));
  put("dictée.yaml", lesson({{"title", "Dictée"}}));
  EXPECT_EQ(revision_of(target)["revision"], file_revision(file));
  const Json saved = post("/api/lessons", {{"lesson", lesson({{"title", "Dictée"}})},
                                           {"slug", "dictée"},
                                           {"revision", revision_of(target)["revision"]}})
                         .json();
  EXPECT_EQ(revision_of(target)["revision"], saved["revision"]);
  // Bytes that are not valid YAML still get a revision, the hash of whatever is on disk.
  put_bytes("dictée.yaml", "general: [");
  EXPECT_EQ(revision_of(target)["revision"], crypto::sha256_hex("general: ["));
  fs::remove(file);
  EXPECT_EQ(revision_of(target)["revision"], nullptr);

  // A name the store would refuse, or an encoded "../", is answered as not found.
  for (const char* bad : {"/api/lessons/Notes/revision", "/api/lessons/..%2Fx/revision"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(client_->get(bad).status, 404);
  }
}

// The editor's merge with the file on disk: the base is what it loaded, "ours" what was
// typed, "theirs" the file. It writes nothing; the reply's revision is that of the file read.
TEST_F(LessonApiTest, MergeWithTheFileOnDisk) {
  const Json loaded = lesson({{"title", "Chant"}, {"level", "5H"}});
  struct Case {
    const char* name;
    Json typed;      // general fields over `loaded`
    Json elsewhere;  // general fields over `loaded`, written to disk
    bool with_base;
    Json merged_general;  // general fields over `loaded` in the reply's merge
    std::vector<std::string> conflicts;
    std::vector<std::string> automatic;
  };
  // Each case gives the fields changed on the page and on disk over the same loaded lesson. A
  // field changed on one side only merges automatically. The same value on both sides is neither a
  // conflict nor automatic. Different values conflict and keep ours. Without a base, every
  // differing field is a conflict and ours stays in the merge.
  const std::vector<Case> cases = {
      {"different fields",
       {{"title", "Chant à deux voix"}},
       {{"level", "7H"}},
       true,
       {{"title", "Chant à deux voix"}, {"level", "7H"}},
       {},
       {"general.title", "general.level"}},
      {"same field, same value",
       {{"level", "7H"}},
       {{"level", "7H"}},
       true,
       {{"level", "7H"}},
       {},
       {}},
      {"same field, two values",
       {{"level", "6H"}},
       {{"level", "7H"}},
       true,
       {{"level", "6H"}},
       {"general.level"},
       {}},
      {"nothing typed",
       Json::object(),
       {{"level", "7H"}},
       true,
       {{"level", "7H"}},
       {},
       {"general.level"}},
      {"no base",
       {{"title", "Chant à deux voix"}},
       {{"level", "7H"}},
       false,
       {{"title", "Chant à deux voix"}},
       {"general.title", "general.level"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json typed = loaded;
    // Only general fields are overlaid, which is why each conflict path starts with "general." and
    // substr(8) removes that prefix below to find the field.
    for (const auto& [key, value] : c.typed.items()) typed["general"][key] = value;
    Json elsewhere = loaded;
    for (const auto& [key, value] : c.elsewhere.items()) elsewhere["general"][key] = value;
    put("chant.yaml", elsewhere);
    const fs::path file = root_ / "lessons" / "chant.yaml";
    const std::string bytes = files::read_file(file);

    const http::Response reply = post(
        "/api/lessons/merge",
        {{"slug", "chant"}, {"base", c.with_base ? loaded : Json(nullptr)}, {"lesson", typed}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json body = reply.json();
    // The reply's revision is the hash of the bytes read for "theirs", so a later save can send
    // it.
    EXPECT_EQ(body["revision"], crypto::sha256_hex(bytes));
    Json expected = loaded;
    for (const auto& [key, value] : c.merged_general.items()) expected["general"][key] = value;
    EXPECT_EQ(body["merged"], expected);
    std::vector<std::string> conflicts;
    for (const Json& field : body["conflicts"]) {
      conflicts.push_back(field["path"]);
      EXPECT_EQ(field["ours"], typed["general"][field["path"].get<std::string>().substr(8)]);
      EXPECT_EQ(field["theirs"], elsewhere["general"][field["path"].get<std::string>().substr(8)]);
    }
    EXPECT_EQ(conflicts, c.conflicts);
    std::vector<std::string> automatic;
    for (const Json& field : body["fields"]) {
      if (field["auto"] == true) automatic.push_back(field["path"]);
    }
    // Only the set of automatic fields is compared, not their order in the reply.
    std::sort(automatic.begin(), automatic.end());
    std::vector<std::string> expected_automatic = c.automatic;
    std::sort(expected_automatic.begin(), expected_automatic.end());
    EXPECT_EQ(automatic, expected_automatic);
    // The merge is read-only: the file's bytes and the archives are unchanged.
    EXPECT_EQ(files::read_file(file), bytes);
    EXPECT_TRUE(archived().empty());
  }
}

TEST_F(LessonApiTest, MergeAppliesTheChoicesMadeOnThePage) {
  const Json loaded = lesson({{"title", "Chant"}, {"level", "5H"}});
  Json typed = loaded;
  typed["general"]["level"] = "6H";
  typed["general"]["title"] = "Chant à deux voix";
  Json elsewhere = loaded;
  elsewhere["general"]["level"] = "7H";
  put("chant.yaml", elsewhere);
  const Json body{{"slug", "chant"}, {"base", loaded}, {"lesson", typed}};

  struct Case {
    Json choices;
    int status;
    const char* level;  // in the reply's merge
  };
  // A choice maps a conflict path to "theirs", "ours" or "base". With no choice, ours is kept. A
  // path that is not a conflict, an unknown word, a non-text value, or choices that are not an
  // object answer 400.
  for (const Case& c : std::vector<Case>{
           {Json{{"general.level", "theirs"}}, 200, "7H"},
           {Json{{"general.level", "ours"}}, 200, "6H"},
           {Json{{"general.level", "base"}}, 200, "5H"},
           {Json::object(), 200, "6H"},
           {Json{{"general.duration", "theirs"}}, 400, nullptr},
           {Json{{"general.level", "mine"}}, 400, nullptr},
           {Json{{"general.level", 1}}, 400, nullptr},
           {Json::array(), 400, nullptr},
       }) {
    SCOPED_TRACE(c.choices.dump());
    Json asked = body;
    asked["choices"] = c.choices;
    const http::Response reply = post("/api/lessons/merge", asked);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.level == nullptr) continue;
    EXPECT_EQ(reply.json()["merged"]["general"]["level"], c.level);
    // The title changed only on the page, so it merges automatically whatever is chosen for the
    // level.
    EXPECT_EQ(reply.json()["merged"]["general"]["title"], "Chant à deux voix");
  }
  EXPECT_TRUE(archived().empty());
}

TEST_F(LessonApiTest, MergeRefusals) {
  const Json loaded = lesson({{"title", "Chant"}});
  const Json typed = lesson({{"title", "Chant à deux voix"}});
  const Json body{{"slug", "chant"}, {"base", loaded}, {"lesson", typed}};

  // Nothing to merge with: a refusal the page answers by offering a copy.
  http::Response gone = post("/api/lessons/merge", body);
  EXPECT_EQ(gone.status, 409);
  EXPECT_EQ(gone.json(),
            (Json{{"ok", false}, {"conflict", true}, {"error", std::string(GONE_MESSAGE)}}));
  // Unreadable bytes on disk are also a 409 conflict with their own message, and the merge leaves
  // those bytes in place.
  put_bytes("chant.yaml", "general: [");
  const http::Response unreadable = post("/api/lessons/merge", body);
  EXPECT_EQ(unreadable.status, 409);
  EXPECT_EQ(unreadable.json()["conflict"], true);
  EXPECT_THAT(unreadable.json()["error"].get<std::string>(),
              StartsWith("La version modifiée ailleurs n’est pas une fiche lisible"));
  EXPECT_EQ(files::read_file(root_ / "lessons" / "chant.yaml"), "general: [");

  put("chant.yaml", loaded);
  Json invalid_lesson = body;
  invalid_lesson["lesson"]["general"]["title"] = 3;
  Json without_base = body;
  without_base.erase("base");
  Json bad_slug = body;
  bad_slug["slug"] = "../chant";
  // These are 400s, not conflicts: an invalid typed lesson, no "base" member (a null base is
  // accepted, as in the merge cases), a slug with "..", and a body with only a slug.
  for (const Json& refused : {invalid_lesson, without_base, bad_slug, Json{{"slug", "chant"}}}) {
    SCOPED_TRACE(refused.dump());
    const http::Response reply = post("/api/lessons/merge", refused);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(reply.json()["ok"], false);
  }
  EXPECT_TRUE(archived().empty());
}

TEST_F(LessonApiTest, DeleteLessonTwiceThen404) {
  put("dictée.yaml", lesson({{"title", "Dictée"}}));
  // The delete route ignores both the body and the content type.
  const http::Response first = client_->post("/api/lessons/dict%C3%A9e/delete", "ignored", "");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["ok"], true);
  // A deleted lesson goes to archives/<folder>/<name>, two levels below the data root, in a folder
  // starting with "suppression-".
  const fs::path archived_path = first.json()["archived"].get<std::string>();
  EXPECT_EQ(archived_path.parent_path().parent_path(), root_ / "archives");
  EXPECT_EQ(archived_path.filename(), "dictée.yaml");
  EXPECT_TRUE(fs::is_regular_file(archived_path));
  EXPECT_THAT(archived(), ElementsAre(StartsWith("suppression-")));
  EXPECT_TRUE(lesson_files().empty());

  const http::Response second = client_->post("/api/lessons/dict%C3%A9e/delete", "", "");
  EXPECT_EQ(second.status, 404);
  // A second delete finds nothing and gets the HTTP layer's HTML 404, not a JSON reply.
  EXPECT_NE(second.header("Content-Type").find("text/html"), std::string::npos);
}

TEST_F(LessonApiTest, DeleteLessonArchivesUnreadableFilesButNotBadNames) {
  put_bytes("cassée.yaml", "general: [");
  put_bytes("Notes.yaml", "general: {}");
  // A file that is no readable lesson can still be deleted and archived.
  EXPECT_EQ(client_->post("/api/lessons/cass%C3%A9e/delete", "", "").status, 200);
  // Notes.yaml exists, but its name is refused, so it answers 404 like a traversal attempt or an
  // absent lesson and stays in place.
  for (const char* target :
       {"/api/lessons/Notes/delete", "/api/lessons/..%2Fx/delete", "/api/lessons/absente/delete"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(client_->post(target, "", "").status, 404);
  }
  EXPECT_THAT(lesson_files(), ElementsAre("Notes.yaml"));
  EXPECT_EQ(archived().size(), 1u);
}

TEST_F(LessonApiTest, DeleteSequenceNeedsAName) {
  put("a.yaml", lesson({{"title", "A"}, {"sequence", "Lecture"}}));
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
  };
  // Every way of not giving a non-blank sequence name ends in the same 400 and message, including
  // blank text, null, a boolean, a missing member, and a non-JSON content type. No file is
  // touched.
  const std::vector<Case> cases = {
      {"no body", "", ""},
      {"two spaces", R"({"sequence": "  "})", "application/json"},
      {"no member", R"({"name": "Lecture"})", "application/json"},
      {"not JSON", "Lecture", "application/json"},
      {"not a JSON type", R"({"sequence": "Lecture"})", "text/plain"},
      {"a list", R"(["Lecture"])", "application/json"},
      {"null", R"({"sequence": null})", "application/json"},
      {"a boolean", R"({"sequence": true})", "application/json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::Response reply = client_->post("/api/sequences/delete", c.body, c.content_type);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json(), (Json{{"ok", false}, {"error", "Séquence manquante."}}));
  }
  EXPECT_THAT(lesson_files(), ElementsAre("a.yaml"));
}

TEST_F(LessonApiTest, DeleteSequenceTakesTheNameInEverySubject) {
  put("fr-1.yaml", lesson({{"title", "Un"}, {"sequence", "Lecture"}, {"subject", "Français"}}));
  put("fr-2.yaml", lesson({{"title", "Deux"}, {"sequence", "Lecture"}, {"subject", "Français"}}));
  put("de-1.yaml", lesson({{"title", "Eins"}, {"sequence", "Lecture"}, {"subject", "Allemand"}}));
  put("autre.yaml", lesson({{"title", "Autre"}, {"sequence", "lecture"}}));
  put("seul.yaml", lesson({{"title", "Seul"}}));

  // The name is trimmed, so " Lecture\t" matches "Lecture". The match ignores the subject but is
  // case-sensitive, so "lecture" in autre.yaml stays.
  const http::Response reply = post("/api/sequences/delete", {{"sequence", " Lecture\t"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["ok"], true);
  EXPECT_EQ(reply.json()["count"], 3);
  // A sequence's files share one "suppression-sequence-…" folder directly under the archives, one
  // level less than a single lesson's archive path.
  const fs::path folder = reply.json()["archived"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), root_ / "archives");
  EXPECT_THAT(folder.filename().string(), StartsWith("suppression-sequence-"));
  const std::string prefix = folder.filename().string() + "/";
  EXPECT_THAT(archived(),
              ElementsAre(prefix + "de-1.yaml", prefix + "fr-1.yaml", prefix + "fr-2.yaml"));
  EXPECT_THAT(lesson_files(), ElementsAre("autre.yaml", "seul.yaml"));

  // Once the matching lessons are gone, the name finds nothing and gets 404. "LECTURE" also misses
  // autre.yaml's "lecture", which confirms the match is case-sensitive.
  EXPECT_EQ(post("/api/sequences/delete", {{"sequence", "Lecture"}}).status, 404);
  EXPECT_EQ(post("/api/sequences/delete", {{"sequence", "LECTURE"}}).status, 404);
}

TEST_F(LessonApiTest, DeleteSequenceReadsANumberAsItsText) {
  put("a.yaml", lesson({{"title", "A"}, {"sequence", "5"}}));
  // A numeric sequence is read as its text, so 5 matches the sequence "5".
  const http::Response reply =
      client_->post("/api/sequences/delete", R"({"sequence": 5})", "application/json");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.json()["count"], 1);
}

// The archives follow the data root when the data folder is switched.
TEST_F(LessonApiTest, ArchivesFollowTheDataRoot) {
  const support::TempDir other("velumo-web-other-");
  fs::create_directories(other / "lessons");
  files::atomic_replace(other / "lessons" / "a.yaml",
                        lessons::LessonStore::dump(lesson({{"title", "A"}})));
  // switch_root moves the data root while the application runs. The delete then archives under the
  // new root, and the old root never gets an archives folder.
  app_->config().switch_root(other.path());
  const http::Response reply = client_->post("/api/lessons/a/delete", "", "");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(fs::path(reply.json()["archived"].get<std::string>()).parent_path().parent_path(),
            other / "archives");
  EXPECT_FALSE(fs::exists(root_ / "archives"));
}

}  // namespace
}  // namespace velumo::web::testing
