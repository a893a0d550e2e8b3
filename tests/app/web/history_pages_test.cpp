// The archives through the in-process client: versions of a lesson, deleted lessons, and
// bringing either back.

#include "app/web/history_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/files/files.h"
#include "lib/http/request.h"
#include "tests/app/web/lesson_api_fixture.h"
#include "tests/support/temp_dir.h"

namespace velumo::web::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

using HistoryPagesTest = AppTest;

// Each stamp is year, month and day, then hour, minute and second, then a six-digit fraction. It
// becomes a French date without seconds: the first day of a month reads "1er", the hour has no
// leading zero and the minutes keep two digits. 29 February 2023 is not a real day, and a stamp
// with any prefix is not a bare stamp, so both give the empty string.
TEST_F(HistoryPagesTest, FrenchDatesOfStamps) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"20261215-143207-118223", "mardi 15 décembre 2026 à 14 h 32"},
      {"20270101-090500-000000", "vendredi 1er janvier 2027 à 9 h 05"},
      {"20240229-000000-000001", "jeudi 29 février 2024 à 0 h 00"},
      {"20230229-000000-000001", ""},
      {"../20261215-143207-118223", ""},
  };
  // The stamp is streamed into the message, so a failing case names its own input.
  for (const auto& [stamp, expected] : cases) EXPECT_EQ(french_date_time(stamp), expected) << stamp;
}

// The second post carries the first lesson's slug and revision, so it replaces that lesson. The
// replaced text is archived as a "modification" version, and that is the one version the listing
// then shows.
TEST_F(HistoryPagesTest, ListReadAndRestoreAVersion) {
  const Json first = post("/api/lessons", {{"lesson", lesson({{"title", "Dictée"}})}}).json();
  const std::string slug = first["slug"];
  const Json second = post("/api/lessons", {{"lesson", lesson({{"title", "Dictée 2"}})},
                                            {"slug", slug},
                                            {"revision", first["revision"]}})
                          .json();

  const http::Response listed = client_->get("/api/lessons/" + slug + "/versions");
  ASSERT_EQ(listed.status, 200) << listed.body;
  const Json versions = listed.json()["versions"];
  // Only one save has replaced a file so far, so exactly one archived version exists.
  ASSERT_EQ(versions.size(), 1U);
  EXPECT_EQ(versions[0]["kind"], "modification");
  EXPECT_EQ(versions[0]["title"], "Dictée");
  EXPECT_EQ(versions[0]["valid"], true);
  EXPECT_THAT(versions[0]["stamp"].get<std::string>(),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}"));
  const std::string id = versions[0]["id"];
  EXPECT_THAT(id, MatchesRegex("modification-[0-9]{8}-[0-9]{6}-[0-9]{6}"));

  // Reading a version returns its archived lesson, the first title, not the current one.
  const http::Response shown = client_->get("/api/lessons/" + slug + "/versions/" + id);
  ASSERT_EQ(shown.status, 200);
  EXPECT_EQ(shown.json()["lesson"]["general"]["title"], "Dictée");

  // A stale revision: the usual conflict, nothing written.
  const http::Response stale =
      post("/api/lessons/" + slug + "/restore", {{"version", id}, {"revision", first["revision"]}});
  // The first revision is out of date since the second save, so the restore is refused like any
  // stale save.
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["conflict"], true);
  // Still one archive: the refused restore archived nothing before failing.
  EXPECT_EQ(archived().size(), 1U);

  const http::Response restored = post("/api/lessons/" + slug + "/restore",
                                       {{"version", id}, {"revision", second["revision"]}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["slug"], slug);
  // A restore is a save, so it yields a revision different from the one it was given.
  EXPECT_NE(restored.json()["revision"], second["revision"]);
  EXPECT_EQ(archived().size(), 2U);  // the replaced version went to the archives first
  // The newest archive is listed first: it is the "Dictée 2" text that the restore replaced.
  EXPECT_EQ(client_->get("/api/lessons/" + slug + "/versions").json()["versions"][0]["title"],
            "Dictée 2");
}

// Builds a lesson and, by hand, a modification archive whose file holds broken YAML, so reads and
// restores of that archive must fail.
TEST_F(HistoryPagesTest, InvalidArchivesAndHostileValuesAreRefused) {
  put("dictee.yaml", lesson({{"title", "Dictée"}}));
  fs::create_directories(root_ / "archives" / "modification-20261201-080000-000000");
  files::atomic_replace(root_ / "archives" / "modification-20261201-080000-000000" / "dictee.yaml",
                        "general: [");
  // Kept to prove, after every refused call below, that the live lesson file was never rewritten.
  const std::string before = files::read_file(root_ / "lessons" / "dictee.yaml");

  const http::Response invalid =
      client_->get("/api/lessons/dictee/versions/modification-20261201-080000-000000");
  // An archive that exists but does not parse is a 400 with a French message, not a 404. The
  // listing still shows it, marked "valid": false.
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.json()["ok"], false);
  EXPECT_THAT(invalid.json()["error"].get<std::string>(), HasSubstr("pas une fiche valide"));
  EXPECT_EQ(client_->get("/api/lessons/dictee/versions").json()["versions"][0]["valid"], false);
  const http::Response refused =
      post("/api/lessons/dictee/restore",
           {{"version", "modification-20261201-080000-000000"}, {"revision", "x"}});
  // Restoring the broken archive is refused with 400 before the revision "x" matters, and the live
  // file stays byte for byte the same.
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(files::read_file(root_ / "lessons" / "dictee.yaml"), before);

  // Each of these answers 404: dot segments raw or percent-encoded, a fraction one digit short, an
  // encoded leading slash, an uppercase slug, an unknown slug, and a deletion id asked for under a
  // lesson's versions.
  for (const std::string target :
       {"/api/lessons/dictee/versions/..", "/api/lessons/dictee/versions/%2E%2E%2Flessons",
        "/api/lessons/dictee/versions/modification-20261201-080000-00000",
        "/api/lessons/dictee/versions/%2Fetc", "/api/lessons/Dictee/versions",
        "/api/lessons/..%2Fdictee/versions", "/api/lessons/inconnue/versions",
        "/api/lessons/dictee/versions/suppression-20261201-080000-000000"}) {
    EXPECT_EQ(client_->get(target).status, 404) << target;
  }
  // Restore bodies get the same 404 for path-like, malformed or empty ids, in both the lesson
  // restore and the trash restore.
  for (const std::string id : {"..", "../lessons", "/tmp", "modification-x", ""}) {
    EXPECT_EQ(post("/api/lessons/dictee/restore", {{"version", id}, {"revision", "x"}}).status, 404)
        << id;
    EXPECT_EQ(post("/api/trash/restore", {{"version", id}}).status, 404) << id;
  }
  // The trash restores only deletion archives, so an existing modification id is 404 there.
  EXPECT_EQ(post("/api/trash/restore", {{"version", "modification-20261201-080000-000000"}}).status,
            404);
  // A body with no version at all is a malformed request (400), not an unknown version (404).
  EXPECT_EQ(post("/api/trash/restore", Json::object()).status, 400);
  EXPECT_EQ(files::read_file(root_ / "lessons" / "dictee.yaml"), before);
}

TEST_F(HistoryPagesTest, DeletedLessonsPageLinkAndRestore) {
  // The home page links to deleted lessons only when there are some; the trash page itself always
  // answers, with an empty-state text.
  EXPECT_THAT(client_->get("/").body, Not(HasSubstr("Leçons supprimées")));
  EXPECT_THAT(client_->get("/corbeille").body, HasSubstr("Aucune leçon supprimée"));

  for (const char* title : {"S4 L1 Lire", "S4 L2 Écrire"}) {
    post("/api/lessons", {{"lesson", lesson({{"title", title}, {"subject", "Mathématiques"}})}});
  }
  post("/api/lessons", {{"lesson", lesson({{"title", "Seule"}, {"subject", "Français"}})}});
  // Deleting the sequence removes both maths lessons in one act. The lone lesson is then deleted
  // on its own, giving two deletion acts.
  ASSERT_EQ(post("/api/sequences/delete", {{"sequence", "Séquence 4"}}).status, 200);
  ASSERT_EQ(post("/api/lessons/seule/delete", Json::object()).status, 200);

  // The count is of lessons, not of acts: two acts, but 3 lessons.
  EXPECT_THAT(client_->get("/").body, HasSubstr("Leçons supprimées (3)"));
  const std::string page = client_->get("/corbeille").body;
  EXPECT_THAT(page, HasSubstr("<h1>Leçons supprimées</h1>"));
  EXPECT_THAT(page, HasSubstr("Séquence 4"));
  // Each entry carries the domain class of its subject, as on the home page.
  EXPECT_THAT(page, HasSubstr("domain-maths"));
  EXPECT_THAT(page, HasSubstr("domain-languages"));
  // Newest first: the lone lesson was deleted last.
  EXPECT_LT(page.find("Seule"), page.find("Séquence 4"));

  // Returns the first archive folder whose name starts with prefix, or an empty string when none
  // does. "suppression-2" matches the lone deletion only, because its stamp starts with the year's
  // "2". The sequence deletion's name goes on with "sequence-".
  const auto act_of = [&](const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(root_ / "archives")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix)) return name;
    }
    return std::string();
  };
  put("seule.yaml", lesson({{"title", "Autre seule"}}));  // the name taken meanwhile
  // The slug "seule" is taken again, so the restored lesson comes back as "seule-2", and the reply
  // reports the rename.
  const http::Response lone = post("/api/trash/restore", {{"version", act_of("suppression-2")}});
  ASSERT_EQ(lone.status, 200) << lone.body;
  EXPECT_EQ(lone.json()["slugs"], Json::array({"seule-2"}));
  EXPECT_EQ(lone.json()["renamed"], Json::parse(R"([{"from": "seule", "to": "seule-2"}])"));

  const http::Response sequence =
      post("/api/trash/restore", {{"version", act_of("suppression-sequence-")}});
  ASSERT_EQ(sequence.status, 200) << sequence.body;
  // Slugs rebuilt from the titles keep the accented letter: "s4-l2-écrire".
  EXPECT_EQ(sequence.json()["slugs"], Json::array({"s4-l1-lire", "s4-l2-écrire"}));
  EXPECT_EQ(sequence.json()["renamed"], Json::array());
  // Restoring the same sequence act a second time is refused with 409 rather than creating copies.
  const http::Response again =
      post("/api/trash/restore", {{"version", act_of("suppression-sequence-")}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json()["ok"], false);

  // With both acts restored, no deleted lesson is left, and the home link disappears.
  EXPECT_THAT(client_->get("/").body, Not(HasSubstr("Leçons supprimées")));
  EXPECT_EQ(archived().size(), 3U);  // the archives are as they were
}

}  // namespace
}  // namespace velumo::web::testing

namespace velumo::web::testing {
namespace {

// Drafts go below XDG_DATA_HOME, set per test to a folder beside the data root.
class DraftTest : public AppTest {
 protected:
  // The base fixture is set up first. XDG_DATA_HOME is then pointed at a separate temporary
  // folder, after its previous value is saved so TearDown can put it back.
  void SetUp() override {
    AppTest::SetUp();
    data_home_ = drafts_.path();
    const char* previous = std::getenv("XDG_DATA_HOME");
    // previous_ stays empty when the variable was unset, so TearDown unsets it rather than setting
    // it to an empty value.
    if (previous != nullptr) previous_ = previous;
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  }
  // The environment is restored before the base teardown, so the next test never inherits this
  // test's drafts home.
  void TearDown() override {
    if (previous_) {
      ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    AppTest::TearDown();
  }

  // Every file below the drafts home, relative to it.
  std::vector<std::string> draft_files() const {
    std::vector<std::string> names;
    // Walks the whole drafts home and keeps only regular files. The paths are sorted so
    // ElementsAre sees a stable order.
    for (const auto& entry : fs::recursive_directory_iterator(data_home_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(data_home_));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A null "draft" means nothing is offered. EXPECT rather than ASSERT lets the calling test go on
  // and report its own checks.
  Json draft_of(const std::string& slug) const {
    const http::Response reply = client_->get("/api/drafts?slug=" + slug);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json()["draft"];
  }

  // A temporary folder per fixture, removed with the fixture, so drafts never leak between tests.
  const support::TempDir drafts_{"velumo-drafts-test-"};
  fs::path data_home_;
  std::optional<std::string> previous_;
};

// A draft is written under the drafts home as velumo/brouillons/<16 hex digits>/<slug>.json,
// beside a dossier.txt note. The lesson files are never touched.
TEST_F(DraftTest, KeptOutsideTheDataFolderOfferedThenRemoved) {
  const Json created = post("/api/lessons", {{"lesson", lesson({{"title", "Dictée"}})}}).json();
  const std::string slug = created["slug"];
  const auto lessons_before = lesson_files();

  ASSERT_EQ(post("/api/drafts", {{"slug", slug},
                                 {"revision", created["revision"]},
                                 {"lesson", lesson({{"title", "Dictée en cours"}})}})
                .status,
            200);
  EXPECT_EQ(lesson_files(), lessons_before);
  EXPECT_THAT(draft_files(),
              ::testing::ElementsAre(MatchesRegex("velumo/brouillons/[0-9a-f]{16}/dictée\\.json"),
                                     MatchesRegex("velumo/brouillons/[0-9a-f]{16}/dossier\\.txt")));

  const Json draft = draft_of(slug);
  // "changed" is false while the draft's base revision is still the lesson's current one.
  EXPECT_EQ(draft["changed"], false);
  EXPECT_EQ(draft["lesson"]["general"]["title"], "Dictée en cours");
  EXPECT_THAT(draft["date"].get<std::string>(), MatchesRegex(".* [0-9]{4} à [0-9]+ h [0-9]{2}"));
  // Only the page asked with brouillon=1 shows the draft's text; the plain lesson page shows the
  // saved lesson.
  EXPECT_THAT(client_->get("/lesson/" + slug + "?brouillon=1").body, HasSubstr("Dictée en cours"));
  EXPECT_THAT(client_->get("/lesson/" + slug).body, Not(HasSubstr("Dictée en cours")));

  // The lesson changed since the draft was taken: offered as such, never put over it.
  post("/api/lessons", {{"lesson", lesson({{"title", "Dictée ailleurs"}})},
                        {"slug", slug},
                        {"revision", created["revision"]}});
  // The save made the draft's base revision stale. The draft is then flagged as changed, and the
  // brouillon page no longer puts its text over the lesson.
  EXPECT_EQ(draft_of(slug)["changed"], true);
  EXPECT_THAT(client_->get("/lesson/" + slug + "?brouillon=1").body,
              Not(HasSubstr("Dictée en cours")));

  ASSERT_EQ(post("/api/drafts/discard", {{"slug", slug}}).status, 200);
  EXPECT_TRUE(draft_of(slug).is_null());
  // Discarding when no draft is left still answers 200.
  EXPECT_EQ(post("/api/drafts/discard", {{"slug", slug}}).status, 200);  // nothing left: fine
}

// The empty slug stands for the new-lesson page, so its draft is read back with slug "" and shown
// at /new?brouillon=1.
TEST_F(DraftTest, NewLessonDraftsAndDraftsAlreadySaved) {
  ASSERT_EQ(
      post("/api/drafts", {{"slug", ""}, {"lesson", lesson({{"title", "Pas encore"}})}}).status,
      200);
  EXPECT_EQ(draft_of("")["changed"], false);
  EXPECT_THAT(client_->get("/new?brouillon=1").body, HasSubstr("Pas encore"));

  // Saved, but the program died before the page removed the draft: not offered, removed.
  const Json saved = lesson({{"title", "Enregistrée"}});
  const Json created = post("/api/lessons", {{"lesson", saved}}).json();
  // The draft's text equals the saved lesson's, so reading it offers nothing and removes it.
  post("/api/drafts", {{"slug", created["slug"]}, {"revision", ""}, {"lesson", saved}});
  EXPECT_TRUE(draft_of(created["slug"]).is_null());
  // Two files remain: the new-lesson draft from the start of the test and the folder's note.
  EXPECT_EQ(draft_files().size(), 2U);  // the new-lesson draft and the folder's note
}

// The draft's write and the save of the same text reach the program in either order, and the
// page's own removal may never come: no draft outlives the save that made it useless, and a
// draft holding more than what was saved stays.
TEST_F(DraftTest, NoDraftOutlivesTheSaveThatHoldsIt) {
  const Json created = post("/api/lessons", {{"lesson", lesson({{"title", "Dictée"}})}}).json();
  const std::string slug = created["slug"];
  std::string revision = created["revision"];
  // Each save uses and then stores the latest revision, so the next save is never stale. An ASSERT
  // failure in here returns from the lambda only.
  const auto save = [&](const Json& typed) {
    const Json reply =
        post("/api/lessons", {{"lesson", typed}, {"slug", slug}, {"revision", revision}}).json();
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    revision = reply["revision"];
  };
  const auto write_draft = [&](const std::string& key, const std::string& base, const Json& typed) {
    ASSERT_EQ(post("/api/drafts", {{"slug", key}, {"revision", base}, {"lesson", typed}}).status,
              200);
  };

  // The draft first, then the save.
  const Json tuesday = lesson({{"title", "Dictée du mardi"}});
  // The draft is based on the current revision, and a save of the same text then removes it.
  write_draft(slug, revision, tuesday);
  ASSERT_FALSE(draft_of(slug).is_null());
  save(tuesday);
  EXPECT_TRUE(draft_of(slug).is_null());

  // The save first, then the draft, taken before it, of the same text.
  const Json wednesday = lesson({{"title", "Dictée du mercredi"}});
  const std::string before = revision;
  save(wednesday);
  // The draft arrives after the save but is based on the older revision and holds the saved text.
  // It is dropped as well.
  write_draft(slug, before, wednesday);
  EXPECT_TRUE(draft_of(slug).is_null());

  // Typed after the save's text was taken: the draft holds more, and stays.
  const Json thursday = lesson({{"title", "Dictée du jeudi"}});
  // This draft is based on the revision after Wednesday, and the next save holds other text, so
  // the draft keeps the Thursday title.
  write_draft(slug, revision, thursday);
  save(lesson({{"title", "Dictée du mercredi soir"}}));
  EXPECT_EQ(draft_of(slug)["lesson"]["general"]["title"], "Dictée du jeudi");

  // A new lesson's draft goes with the save that creates the lesson.
  const Json fresh = lesson({{"title", "Nouvelle"}});
  // A new-lesson draft is removed once a lesson with its content is created.
  write_draft("", "", fresh);
  ASSERT_EQ(post("/api/lessons", {{"lesson", fresh}}).json()["ok"], true);
  EXPECT_TRUE(draft_of("").is_null());
}

TEST_F(DraftTest, HostileSlugsAndADraftsHomeInsideTheDataFolderAreRefused) {
  // Path-like, uppercase, slashed or underscore-led slugs are 404 for writing, discarding and
  // reading a draft. The read percent-encodes the slug so it reaches the route whole.
  for (const std::string slug : {"..", "../x", "/etc/passwd", "Dictee", "a/b", "_nouvelle"}) {
    EXPECT_EQ(post("/api/drafts", {{"slug", slug}, {"lesson", lesson()}}).status, 404) << slug;
    EXPECT_EQ(post("/api/drafts/discard", {{"slug", slug}}).status, 404) << slug;
    EXPECT_EQ(client_->get("/api/drafts?slug=" + http::percent_encode(slug)).status, 404) << slug;
  }
  // A non-string slug, or a body without a lesson, is a 400, and no draft file is written.
  EXPECT_EQ(post("/api/drafts", {{"slug", 3}, {"lesson", lesson()}}).status, 400);
  EXPECT_EQ(post("/api/drafts", {{"slug", ""}}).status, 400);
  EXPECT_TRUE(draft_files().empty());

  ::setenv("XDG_DATA_HOME", (root_ / "partage").c_str(), 1);
  // A drafts home inside the data root is refused with 409, and the folder is not even created.
  // TearDown resets the variable.
  EXPECT_EQ(post("/api/drafts", {{"slug", ""}, {"lesson", lesson()}}).status, 409);
  EXPECT_FALSE(fs::exists(root_ / "partage"));
}

}  // namespace
}  // namespace velumo::web::testing
