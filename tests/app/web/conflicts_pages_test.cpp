// Conflict copies through the in-process client: the home notice, the list, the comparison,
// resolving and keeping both, with every version ending in the archives.

#include "app/web/conflicts_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/common/data_layout.h"
#include "app/lessons/lesson_store.h"
#include "lib/files/files.h"
#include "lib/http/request.h"
#include "tests/app/web/lesson_api_fixture.h"

namespace velumo::web::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The copy's name has the shape a sync client gives a conflicting copy: the lesson's slug, then a
// parenthesised marker. The list below must read "chant" back from it as the slug.
const std::string kCopy = "chant (conflicted copy 2026-12-17 101500).yaml";

// Tests run against the in-process client of AppTest, whose post, put, lesson, lesson_files,
// archived and root_ helpers these tests rely on.
class ConflictsPagesTest : public AppTest {
 protected:
  // Every version in these tests is built here, so the versions differ only in the objective and
  // the closing that the three-way comparison inspects.
  static Json chant(const std::string& objective, const std::string& closing) {
    Json l = lesson({{"title", "Chant"}});
    l["launch"]["objective"] = objective;
    l["summary"]["closing"] = closing;
    return l;
  }

  // "chant" saved here over the base, the copy from the other computer, which archived the
  // base too when it saved. Returns the lesson's revision.
  std::string two_computers() {
    // The first save creates ("a", "b"). The second passes the first's revision and changes only
    // the objective, so the base is archived and the current lesson becomes ("a école", "b").
    const Json first = post("/api/lessons", {{"lesson", chant("a", "b")}}).json();
    const Json second = post("/api/lessons", {{"lesson", chant("a école", "b")},
                                              {"slug", "chant"},
                                              {"revision", first["revision"]}})
                            .json();
    // A second modification archive holds the same base, as the other computer's own save would
    // have left it.
    const fs::path elsewhere = layout::archives_dir(root_) / "modification-20261217-101500-000001";
    fs::create_directories(elsewhere);
    files::atomic_replace(elsewhere / "chant.yaml", lessons::LessonStore::dump(chant("a", "b")));
    // The other computer changed only the closing, so the two edits touch different fields and
    // both can merge automatically.
    put(kCopy, chant("a", "b maison"));
    // Resolving must present this revision to pass the staleness check.
    return second["revision"];
  }

  // The copy's name has spaces and parentheses, so the route's file segment has to be
  // percent-encoded.
  static std::string api(const std::string& file) {
    return "/api/conflicts/" + http::percent_encode(file);
  }
};

TEST_F(ConflictsPagesTest, HomeListAndComparisonShowTheCopy) {
  two_computers();
  const std::string home = client_->get("/").body;
  EXPECT_THAT(home, HasSubstr("1 conflit de synchronisation à résoudre"));
  EXPECT_THAT(home, HasSubstr("badge-conflict"));
  // The copy parses, so the home page must not flag it as an unreadable file.
  EXPECT_THAT(home, Not(HasSubstr("Fichier illisible")));

  const Json list = client_->get("/api/conflicts").json();
  ASSERT_EQ(list["conflicts"].size(), 1u);
  const Json& entry = list["conflicts"][0];
  EXPECT_EQ(entry["file"], kCopy);
  EXPECT_EQ(entry["slug"], "chant");
  EXPECT_EQ(entry["client"], "Nextcloud");
  EXPECT_EQ(entry["title"], "Chant");
  EXPECT_THAT(entry["modified"].get<std::string>(),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"));

  const http::Response compared = client_->get(api(kCopy));
  ASSERT_EQ(compared.status, 200) << compared.body;
  const Json comparison = compared.json();
  EXPECT_EQ(comparison["slug"], "chant");
  EXPECT_EQ(comparison["base"], chant("a", "b"));
  EXPECT_EQ(comparison["lesson"], chant("a école", "b"));
  EXPECT_EQ(comparison["copy"], chant("a", "b maison"));
  // Each field changed on one side only, so the merge takes the objective from ours and the
  // closing from theirs. The title, identical in all three versions, is absent from the fields
  // list.
  EXPECT_EQ(comparison["merged"], chant("a école", "b maison"));
  EXPECT_EQ(comparison["fields"],
            Json::parse(R"([{"path": "launch.objective", "base": "a", "ours": "a école",
                             "theirs": "a", "auto": true},
                            {"path": "summary.closing", "base": "b", "ours": "b",
                             "theirs": "b maison", "auto": true}])"));

  // A plain lesson file is not a conflict copy. A name that climbs out of the lessons folder is
  // refused with 404 too.
  EXPECT_EQ(client_->get(api("chant.yaml")).status, 404);
  EXPECT_EQ(client_->get(api("../chant.yaml")).status, 404);
  const std::string page = client_->get("/conflits").body;
  EXPECT_THAT(page, HasSubstr("Nextcloud"));
  EXPECT_THAT(page, HasSubstr("href=\"/conflits/" + http::percent_encode(kCopy) + "\""));
  const http::Response comparison_page = client_->get("/conflits/" + http::percent_encode(kCopy));
  EXPECT_EQ(comparison_page.status, 200);
  EXPECT_THAT(comparison_page.body, HasSubstr("Deux versions de « Chant »"));
  EXPECT_EQ(client_->get("/conflits/inconnu.yaml").status, 404);
}

TEST_F(ConflictsPagesTest, ResolvingWritesTheMergeAndArchivesEveryVersion) {
  const std::string revision = two_computers();
  const Json merged = chant("a école", "b maison");
  // Sixty-four 'f' characters stand for a stale revision. The refusal leaves both files in place,
  // and the archive count is taken only afterwards, so just the successful resolve's archives are
  // counted.
  const http::Response stale =
      post("/api/conflicts/resolve",
           {{"file", kCopy}, {"revision", std::string(64, 'f')}, {"lesson", merged}});
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.json()["conflict"], true);
  EXPECT_EQ(lesson_files(), (std::vector<std::string>{kCopy, "chant.yaml"}));
  const std::size_t archived_before = archived().size();

  const http::Response resolved =
      post("/api/conflicts/resolve", {{"file", kCopy}, {"revision", revision}, {"lesson", merged}});
  ASSERT_EQ(resolved.status, 200) << resolved.body;
  EXPECT_EQ(resolved.json()["ok"], true);
  EXPECT_EQ(resolved.json()["slug"], "chant");
  EXPECT_EQ(lesson_files(), (std::vector<std::string>{"chant.yaml"}));
  // The merge replaces chant.yaml and the copy file is removed.
  EXPECT_EQ(archived().size(), archived_before + 2);  // the replaced lesson and the copy

  const Json versions = client_->get("/api/lessons/chant/versions").json()["versions"];
  ASSERT_GE(versions.size(), 2u);
  std::vector<std::string> kinds;
  for (const auto& v : versions) kinds.push_back(v["kind"]);
  // The archived copy shows up in the lesson's history under the kind "conflit".
  EXPECT_THAT(kinds, ::testing::Contains("conflit"));
  for (const auto& v : versions) {
    if (v["kind"] == "conflit") EXPECT_EQ(v["kind_label"], "Version en conflit");
  }
  EXPECT_THAT(client_->get("/").body, Not(HasSubstr("conflit de synchronisation")));
  // Once the copy is gone, resolving it again finds nothing, even with the fresh revision.
  EXPECT_EQ(post("/api/conflicts/resolve",
                 {{"file", kCopy}, {"revision", resolved.json()["revision"]}, {"lesson", merged}})
                .status,
            404);
  // A body with a file but no revision or lesson is rejected as invalid input.
  const http::Response invalid = post("/api/conflicts/resolve", {{"file", kCopy}});
  EXPECT_EQ(invalid.status, 400);
}

TEST_F(ConflictsPagesTest, KeepingBothAndRestoringACopyWhoseLessonIsGone) {
  two_computers();
  // Keep-both turns the copy into a lesson of its own under the suffixed slug and removes the copy
  // file, so a second call finds no copy.
  const http::Response kept = post("/api/conflicts/keep-both", {{"file", kCopy}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.json()["slug"], "chant-autre-version");
  EXPECT_EQ(lesson_files(), (std::vector<std::string>{"chant-autre-version.yaml", "chant.yaml"}));
  EXPECT_EQ(post("/api/conflicts/keep-both", {{"file", kCopy}}).status, 404);

  // "fini 2.yaml" is a copy whose lesson does not exist. Its comparison therefore has a null
  // revision and no fields, and resolving it with a null revision writes fini.yaml and removes the
  // copy.
  put("fini 2.yaml", lesson({{"title", "Fini"}}));
  const Json comparison = client_->get(api("fini 2.yaml")).json();
  EXPECT_TRUE(comparison["revision"].is_null());
  EXPECT_TRUE(comparison["fields"].empty());
  const http::Response restored =
      post("/api/conflicts/resolve",
           {{"file", "fini 2.yaml"}, {"revision", nullptr}, {"lesson", comparison["merged"]}});
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.json()["slug"], "fini");
  EXPECT_THAT(lesson_files(), ::testing::Contains("fini.yaml"));
  EXPECT_THAT(lesson_files(), Not(::testing::Contains("fini 2.yaml")));
}

}  // namespace
}  // namespace velumo::web::testing
