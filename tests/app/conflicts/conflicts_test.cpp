// Conflict copies of a lessons folder: listed, compared against their lesson and the version
// both sides started from, resolved and kept apart, never losing a byte.

#include "app/conflicts/conflicts.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/common/errors.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "tests/app/lessons/store_fixture.h"

namespace velumo::conflicts {
namespace {

namespace fs = std::filesystem;
using lessons::Lesson;
using lessons::LessonStore;
using lessons::testing::StoreTest;

// The slug is the part before ".sync-conflict-"; list() reports it as "chant" and its client as
// Syncthing.
const std::string kCopy = "chant.sync-conflict-20261217-101500-ABCDEF1.yaml";

class ConflictsTest : public StoreTest {
 protected:
  // The base SetUp must run first because Conflicts is built over the fixture's store_ and
  // archives folder.
  void SetUp() override {
    StoreTest::SetUp();
    conflicts_ = std::make_unique<Conflicts>(*store_, archives_);
  }

  // Two separate fields let each side change a different one.
  static Lesson chant(const std::string& objective, const std::string& closing) {
    Lesson l = lessons::testing::lesson({{"title", "Chant"}});
    l["launch"]["objective"] = objective;
    l["summary"]["closing"] = closing;
    return l;
  }

  // The lesson at `ours`, the copy at `theirs`; with a base, both computers archived it as
  // they saved over it, each in an act of its own.
  void two_computers(const Lesson& base, const Lesson& ours, const Lesson& theirs,
                     bool base_archived = true) {
    // The lesson starts as the base. Saving ours against the hash of those bytes archives the base
    // as this computer's "modification" act.
    write("chant.yaml", LessonStore::dump(base));
    const std::string revision = crypto::sha256_hex(bytes_of("chant"));
    store_->save(ours, "chant", revision, archives_);
    // This folder stands for the other computer's act holding the same base. Without it, the base
    // appears in only one act and no common base is found.
    if (base_archived) {
      fs::create_directories(archives_ / "modification-20261217-101500-000001");
      files::atomic_replace(archives_ / "modification-20261217-101500-000001" / "chant.yaml",
                            LessonStore::dump(base));
    }
    write(kCopy, LessonStore::dump(theirs));
  }

  std::unique_ptr<Conflicts> conflicts_;
};

// Both the sync copy and "fini 2.yaml" are listed, in that order. The unreadable one takes its
// title from its file name and has no lesson; compare refuses it with InvalidInput.
TEST_F(ConflictsTest, ListsEachCopyWithItsLessonClientTitleAndDate) {
  write("chant.yaml", LessonStore::dump(chant("a", "b")));
  write(kCopy, LessonStore::dump(lessons::testing::lesson({{"title", "Chant d’hiver"}})));
  write("fini 2.yaml", "pas: [une fiche\n");
  const auto list = conflicts_->list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].file, "chant.sync-conflict-20261217-101500-ABCDEF1.yaml");
  EXPECT_EQ(list[0].slug, "chant");
  EXPECT_EQ(lessons::sync_client_name(list[0].client), "Syncthing");
  EXPECT_EQ(list[0].title, "Chant d’hiver");
  EXPECT_TRUE(std::regex_match(list[0].modified, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
      << list[0].modified;
  EXPECT_TRUE(list[0].lesson_exists);
  EXPECT_TRUE(list[0].readable);
  EXPECT_EQ(list[1].file, "fini 2.yaml");
  EXPECT_EQ(list[1].title, "fini");
  EXPECT_FALSE(list[1].lesson_exists);
  EXPECT_FALSE(list[1].readable);
  EXPECT_THROW(conflicts_->compare("fini 2.yaml"), InvalidInput);
}

TEST_F(ConflictsTest, TheBaseIsTheNewestVersionThatTwoActsHold) {
  const Lesson base = chant("a", "b");
  two_computers(base, chant("a école", "b"), chant("a", "b maison"));
  // A later save on this computer archives "a école" once: no base of both sides.
  const std::string revision = crypto::sha256_hex(bytes_of("chant"));
  store_->save(chant("a école 2", "b"), "chant", revision, archives_);
  EXPECT_EQ(conflicts_->base_of("chant"), base);

  const Comparison comparison = conflicts_->compare(kCopy);
  ASSERT_TRUE(comparison.base.has_value());
  std::vector<std::string> fields;
  for (const auto& f : comparison.merge.fields) {
    fields.push_back(f.path + (f.automatic ? " auto" : ""));
  }
  // Each side changed a different field relative to the base, so both merge automatically. The
  // merged lesson starts from the current lesson "a école 2", and the revision is the hash of its
  // file.
  EXPECT_EQ(fields, (std::vector<std::string>{"launch.objective auto", "summary.closing auto"}));
  EXPECT_EQ(comparison.merge.merged, chant("a école 2", "b maison"));
  EXPECT_EQ(comparison.revision, crypto::sha256_hex(bytes_of("chant")));
}

TEST_F(ConflictsTest, WithoutABaseEveryDifferenceAsksForAChoice) {
  two_computers(chant("a", "b"), chant("a école", "b"), chant("a", "b maison"), false);
  const Comparison comparison = conflicts_->compare(kCopy);
  EXPECT_FALSE(comparison.base.has_value());
  // With no base, both differing fields count as conflicts.
  EXPECT_EQ(comparison.merge.conflict_count(), 2u);
}

TEST_F(ConflictsTest, ResolvingSavesTheMergeAndArchivesTheCopyUnchanged) {
  two_computers(chant("a", "b"), chant("a école", "b"), chant("a", "b maison"));
  const std::string copy_bytes = files::read_file(lessons_ / kCopy);
  const std::string ours_bytes = bytes_of("chant");
  const Comparison comparison = conflicts_->compare(kCopy);

  EXPECT_THROW(conflicts_->resolve(kCopy, std::string(64, '0'), comparison.merge.merged),
               RevisionConflict);
  EXPECT_THROW(conflicts_->resolve("autre.yaml", comparison.revision, comparison.merge.merged),
               NotFound);
  Lesson invalid = comparison.merge.merged;
  invalid["general"].erase("title");
  EXPECT_THROW(conflicts_->resolve(kCopy, comparison.revision, invalid), InvalidInput);
  EXPECT_EQ(lesson_entries(), (std::vector<std::string>{kCopy, "chant.yaml"}));

  // A successful resolve saves the merge, returns the slug and the new file hash, and removes the
  // copy.
  const auto [slug, revision] =
      conflicts_->resolve(kCopy, comparison.revision, comparison.merge.merged);
  EXPECT_EQ(slug, "chant");
  EXPECT_EQ(revision, crypto::sha256_hex(bytes_of("chant")));
  EXPECT_EQ(store_->load("chant"), chant("a école", "b maison"));
  EXPECT_EQ(lesson_entries(), (std::vector<std::string>{"chant.yaml"}));
  // Every version is in the archives: the base twice, ours before the merge, the copy.
  std::vector<std::string> kinds;
  bool copy_kept = false;
  bool ours_kept = false;
  for (const auto& file : archived()) {
    EXPECT_EQ(file.file, "chant.yaml");
    // The kind is the folder name up to its first '-'. The expected order is the order in which
    // archived() lists the folders.
    kinds.push_back(file.folder.substr(0, file.folder.find('-')));
    copy_kept = copy_kept || (file.folder.starts_with("conflit-") && file.bytes == copy_bytes);
    ours_kept = ours_kept || (file.folder.starts_with("modification-") && file.bytes == ours_bytes);
  }
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"conflit", "modification", "modification", "modification"}));
  EXPECT_TRUE(copy_kept);
  EXPECT_TRUE(ours_kept);
  // The copy is gone after resolving, so a second resolve is NotFound.
  EXPECT_THROW(conflicts_->resolve(kCopy, revision, comparison.merge.merged), NotFound);
}

TEST_F(ConflictsTest, ACopyWhoseLessonIsGoneIsRestoredAsTheLesson) {
  const Lesson copy = chant("a", "b maison");
  write(kCopy, LessonStore::dump(copy));
  // With no lesson there is no revision and nothing to compare: the merge is the copy itself.
  const Comparison comparison = conflicts_->compare(kCopy);
  EXPECT_FALSE(comparison.revision.has_value());
  EXPECT_FALSE(comparison.conflict.lesson_exists);
  EXPECT_TRUE(comparison.merge.fields.empty());
  EXPECT_EQ(comparison.merge.merged, copy);

  write("chant.yaml", LessonStore::dump(chant("revenue", "b")));
  // A lesson that appeared after the comparison makes a resolve without revision a
  // RevisionConflict. Once it is removed, the copy is restored as the lesson and archived once,
  // under a "conflit-" folder.
  EXPECT_THROW(conflicts_->resolve(kCopy, std::nullopt, copy), RevisionConflict);
  fs::remove(lessons_ / "chant.yaml");

  EXPECT_EQ(conflicts_->resolve(kCopy, std::nullopt, copy).first, "chant");
  EXPECT_EQ(store_->load("chant"), copy);
  EXPECT_EQ(lesson_entries(), (std::vector<std::string>{"chant.yaml"}));
  ASSERT_EQ(archived().size(), 1u);
  EXPECT_TRUE(archived()[0].folder.starts_with("conflit-"));
}

TEST_F(ConflictsTest, KeepingBothMakesTheCopyALessonOfItsOwn) {
  two_computers(chant("a", "b"), chant("a école", "b"), chant("a", "b maison"));
  const std::string copy_bytes = files::read_file(lessons_ / kCopy);
  // The copy becomes a new lesson with a suffixed slug and title, and the original lesson is left
  // unchanged.
  const std::string slug = conflicts_->keep_both(kCopy);
  EXPECT_EQ(slug, "chant-autre-version");
  Lesson expected = chant("a", "b maison");
  expected["general"]["title"] = "Chant (autre version)";
  EXPECT_EQ(store_->load(slug), expected);
  EXPECT_EQ(store_->load("chant"), chant("a école", "b"));
  EXPECT_EQ(lesson_entries(), (std::vector<std::string>{"chant-autre-version.yaml", "chant.yaml"}));
  const auto files = archived();
  ASSERT_FALSE(files.empty());
  // The copy's exact bytes are archived under the lesson's name in a "conflit-" folder. The copy
  // is removed, so keeping both a second time is NotFound.
  EXPECT_TRUE(files[0].folder.starts_with("conflit-"));
  EXPECT_EQ(files[0].file, "chant.yaml");
  EXPECT_EQ(files[0].bytes, copy_bytes);
  EXPECT_THROW(conflicts_->keep_both(kCopy), NotFound);
}

}  // namespace
}  // namespace velumo::conflicts
