// The archives seen from the pages: listing, reading and restoring versions and deleted
// lessons, hostile ids, and the removal of stale temporary files.

#include "app/lessons/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/common/errors.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/yaml/yaml.h"
#include "tests/app/lessons/store_fixture.h"

namespace velumo::lessons::testing {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a History over the fixture's store and archives folder, plus
// helpers to plant archive folders by hand and to take a full picture of the archives.
class HistoryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Built only after StoreTest::SetUp, since it dereferences store_ and is given archives_.
    history_ = std::make_unique<History>(*store_, archives_);
  }
  void TearDown() override {
    // The History is destroyed before the base tear-down, while the store it was given still
    // exists.
    history_.reset();
    StoreTest::TearDown();
  }

  // The bytes of a valid lesson titled `title`.
  static std::string titled(const std::string& title, const std::string& sequence = "") {
    // Dumped through LessonStore::dump, so the bytes have the store's own layout; an empty
    // sequence is the default.
    return LessonStore::dump(lesson({{"title", title}, {"sequence", sequence}}));
  }

  // Puts `bytes` at "archives/{folder}/{file}" as an archiving act would have.
  void archive(const std::string& folder, const std::string& file, const std::string& bytes) {
    // Creating the parent of the full path also makes any subfolder inside `file`, such as
    // "sous/dictee.yaml".
    fs::create_directories((archives_ / folder / file).parent_path());
    files::atomic_replace(archives_ / folder / file, bytes);
  }

  // Every entry below the archives with its bytes (files) or its target (links), to show
  // that nothing there ever changes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    // By default the iterator does not descend into linked folders, so a link to a folder is
    // recorded once as a link and its contents are not read twice.
    for (const auto& entry : fs::recursive_directory_iterator(archives_)) {
      const std::string name = entry.path().lexically_relative(archives_).string();
      // Tested before is_regular_file, which follows links; otherwise a link to a file would be
      // recorded as that file's bytes and a change of target would go unseen.
      if (entry.is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        entries[name] = files::read_file(entry.path());
      } else {
        // Folders are recorded only as present, with "/" as value, since their contents appear as
        // entries of their own.
        entries[name] = "/";
      }
    }
    return entries;
  }

  // Reduces a listing to its folder ids, so one comparison checks both which acts are listed and
  // their order.
  std::vector<std::string> ids(const std::vector<ArchivedVersion>& versions) const {
    std::vector<std::string> result;
    for (const ArchivedVersion& version : versions) result.push_back(version.folder.id);
    return result;
  }

  std::unique_ptr<History> history_;
};

TEST_F(HistoryTest, ParsesTheThreeKindsAndRefusesEverythingElse) {
  // An id is a kind prefix followed by a stamp YYYYMMDD-HHMMSS-ffffff; local_time gives the same
  // moment in ISO form with the microseconds kept.
  const auto deletion = parse_archive_id("suppression-sequence-20261215-143207-118223");
  ASSERT_TRUE(deletion);
  EXPECT_EQ(deletion->kind, ArchiveKind::sequence_deletion);
  EXPECT_EQ(deletion->local_time, "2026-12-15T14:32:07.118223");
  EXPECT_EQ(kind_name(deletion->kind), "suppression-sequence");
  EXPECT_EQ(parse_archive_id("suppression-20261215-000000-000000")->kind, ArchiveKind::deletion);
  // 29 February 2024 is accepted because 2024 is a leap year; the same day in 2023 is refused
  // below.
  EXPECT_EQ(parse_archive_id("modification-20240229-235959-999999")->kind,
            ArchiveKind::modification);
  EXPECT_EQ(parse_archive_id("conflit-20261217-101500-000000")->kind, ArchiveKind::conflict);
  EXPECT_EQ(kind_name(ArchiveKind::conflict), "conflit");

  // Each string breaks one rule: empty or path-like values, 5 or 7 fraction digits, month 13, 29
  // February of a common year, hour 24, minute 60, a wrong separator, a letter among the digits,
  // path parts before or after, a capital, an unknown kind, and a leading sign.
  for (const char* hostile :
       {"", "..", ".", "/etc", "modification-", "modification-20261215-143207-11822",
        "modification-20261215-143207-1182233", "modification-20261315-143207-118223",
        "modification-20230229-143207-118223", "modification-20261215-243207-118223",
        "modification-20261215-146007-118223", "modification-20261215_143207-118223",
        "modification-2026121a-143207-118223", "modification-20261215-143207-118223/..",
        "../modification-20261215-143207-118223", "modification-20261215-143207-118223/x",
        "Modification-20261215-143207-118223", "copie-20261215-143207-118223",
        "modification-+0261215-143207-118223"}) {
    EXPECT_FALSE(parse_archive_id(hostile)) << hostile;
  }
}

TEST_F(HistoryTest, AConflictActIsAVersionAndNoDeletion) {
  // A copy kept after its lesson was merged, and one whose lesson is gone.
  write("chant.yaml", titled("Chant"));
  archive("suppression-20261201-080000-000000", "chant.yaml", titled("Chant supprimé"));
  archive("conflit-20261217-101500-000000", "chant.yaml", titled("Chant d’hiver"));
  archive("conflit-20261217-101500-000001", "perdue.yaml", titled("Perdue"));
  const History history(*store_, archives_);
  const auto versions = history.versions("chant");
  // Both the conflict copy and the older deletion copy count as versions of "chant", the conflict
  // first as the newer.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].folder.kind, ArchiveKind::conflict);
  EXPECT_EQ(versions[0].title, "Chant d’hiver");
  EXPECT_FALSE(versions[0].earlier_lesson);
  // No deletion act is offered: chant is live again with a newer act after its deletion, and a
  // conflict copy alone does not make "perdue" a deleted lesson.
  EXPECT_TRUE(history.deleted().empty());
  EXPECT_EQ(history.deleted_count(), 0u);
}

TEST_F(HistoryTest, ListsVersionsNewestFirstWithKindTitleValidityAndEarlierLessons) {
  // An earlier lesson "dictee": changed once, then deleted; a new "dictee" changed since.
  archive("modification-20261201-080000-000000", "dictee.yaml", titled("Ancienne v1"));
  archive("suppression-20261202-090000-000000", "dictee.yaml", titled("Ancienne v2"));
  archive("modification-20261205-100000-000000", "dictee.yaml", "general:\n  title: Brouillon\n");
  archive("modification-20261210-100000-000000", "dictee.yaml", "general: [pas une leçon");
  archive("modification-20261211-100000-000000", "dictee.yaml", titled("Nouvelle v2"));
  // Not versions of "dictee": another file, a bad name, a link, a nested file, a folder.
  archive("modification-20261212-100000-000000", "autre.yaml", titled("Autre"));
  archive("brouillon-20261212-100000-000000", "dictee.yaml", titled("Intrus"));
  archive("modification-20261213-100000-000000", "sous/dictee.yaml", titled("Intrus"));
  fs::create_directories(archives_ / "modification-20261214-100000-000000" / "dictee.yaml");
  fs::create_directory_symlink(archives_ / "modification-20261211-100000-000000",
                               archives_ / "modification-20261215-100000-000000");
  fs::create_directories(archives_ / "modification-20261216-100000-000000");
  fs::create_symlink(archives_ / "modification-20261211-100000-000000" / "dictee.yaml",
                     archives_ / "modification-20261216-100000-000000" / "dictee.yaml");
  // Taken before the listing, so the final comparison proves that listing writes nothing.
  const auto before = snapshot();

  const std::vector<ArchivedVersion> versions = history_->versions("dictee");
  // Sorted by stamp, newest first; the link folders dated 15 and 16 December are missing even
  // though they point at a real version.
  EXPECT_EQ(ids(versions),
            (std::vector<std::string>{
                "modification-20261211-100000-000000", "modification-20261210-100000-000000",
                "modification-20261205-100000-000000", "suppression-20261202-090000-000000",
                "modification-20261201-080000-000000"}));
  ASSERT_EQ(versions.size(), 5U);
  EXPECT_EQ(versions[0].title, "Nouvelle v2");
  EXPECT_TRUE(versions[0].valid);
  EXPECT_FALSE(versions[0].earlier_lesson);
  // Not YAML: no title. YAML that is no valid lesson: invalid, with the title it holds.
  EXPECT_FALSE(versions[1].valid);
  // A file that does not parse as YAML gives no title at all.
  EXPECT_EQ(versions[1].title, "");
  EXPECT_FALSE(versions[1].earlier_lesson);
  EXPECT_FALSE(versions[2].valid);
  // Parsable YAML that is not a valid lesson still shows the title it holds.
  EXPECT_EQ(versions[2].title, "Brouillon");
  EXPECT_EQ(versions[3].folder.kind, ArchiveKind::deletion);
  // The deletion's own copy belongs to the lesson it deleted, so only the copy older than that
  // deletion is marked as an earlier lesson.
  EXPECT_FALSE(versions[3].earlier_lesson);
  EXPECT_EQ(versions[4].title, "Ancienne v1");
  EXPECT_TRUE(versions[4].earlier_lesson);

  // An unknown slug gives an empty list, not an error.
  EXPECT_TRUE(history_->versions("inconnue").empty());
  EXPECT_EQ(snapshot(), before);
}

TEST_F(HistoryTest, ReadsAVersionAndRefusesInvalidFilesAndHostileValues) {
  archive("modification-20261201-080000-000000", "dictee.yaml", titled("Première"));
  archive("modification-20261202-080000-000000", "dictee.yaml", "general: [pas une leçon");
  // This parses as YAML but is not a lesson, so it is refused as invalid, while unparsable bytes
  // are refused as unreadable.
  archive("modification-20261203-080000-000000", "dictee.yaml", "version: 1\n");
  fs::create_directories(root_ / "dehors");
  files::atomic_replace(root_ / "dehors" / "dictee.yaml", titled("Dehors"));
  // A well-formed act name placed inside the archives that points at a valid lesson outside them.
  fs::create_directory_symlink(root_ / "dehors", archives_ / "modification-20261204-080000-000000");

  EXPECT_EQ(
      history_->read_version("dictee", "modification-20261201-080000-000000")["general"]["title"],
      "Première");
  EXPECT_THROW(history_->read_version("dictee", "modification-20261202-080000-000000"),
               UnreadableLesson);
  EXPECT_THROW(history_->read_version("dictee", "modification-20261203-080000-000000"),
               InvalidInput);

  // Every bad id maps to NotFound, whether it is malformed, leaves the archives or simply does not
  // exist.
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"dictee", "modification-20261204-080000-000000"},  // a link leaving the archives
      {"dictee", "../dehors"},
      {"dictee", "/tmp"},
      {"dictee", "modification-20261201-080000-000000/../modification-20261202-080000-000000"},
      {"dictee", "modification-20261209-080000-000000"},  // no such folder
      {"dictee", ""},
  };
  for (const auto& [slug, id] : hostile) {
    EXPECT_THROW(history_->read_version(slug, id), NotFound) << id;
  }
  // Slugs that fail the slug pattern give InvalidInput from both calls, unlike bad ids, which give
  // NotFound.
  for (const char* slug : {"../dictee", "/etc/passwd", "", "Dictee", "a/b", "..", "x.yaml"}) {
    EXPECT_THROW(history_->read_version(slug, "modification-20261201-080000-000000"), InvalidInput)
        << slug;
    EXPECT_THROW(history_->versions(slug), InvalidInput) << slug;
  }
}

TEST_F(HistoryTest, RestoringAVersionIsAnOrdinarySave) {
  // Created with no slug, no revision and no archives folder; then one real change archives the
  // first version.
  const auto [slug, first] =
      store_->save(lesson({{"title", "Dictée"}}), std::nullopt, std::nullopt, std::nullopt);
  const auto [same, second] =
      store_->save(lesson({{"title", "Dictée modifiée"}}), slug, first, archives_);
  const std::vector<ArchivedVersion> versions = history_->versions(slug);
  ASSERT_EQ(versions.size(), 1U);
  const std::string old_id = versions[0].folder.id;

  // A stale revision is the usual conflict and changes nothing.
  EXPECT_THROW(history_->restore_version(slug, old_id, first), RevisionConflict);
  EXPECT_EQ(history_->versions(slug).size(), 1U);

  // Restoring needs the current revision; it returns the same slug and a revision that is the
  // SHA-256 of the bytes now on disk.
  const auto [restored, revision] = history_->restore_version(slug, old_id, second);
  EXPECT_EQ(restored, slug);
  EXPECT_EQ(store_->load(slug)["general"]["title"], "Dictée");
  EXPECT_EQ(revision, crypto::sha256_hex(bytes_of(slug)));
  // The version replaced is now in the archives too, and the restored one is still there.
  const std::vector<ArchivedVersion> after = history_->versions(slug);
  ASSERT_EQ(after.size(), 2U);
  EXPECT_EQ(after[0].title, "Dictée modifiée");
  EXPECT_EQ(after[1].folder.id, old_id);
}

TEST_F(HistoryTest, DeletedLessonsAreGroupedByActAndRestoredWithoutOverwriting) {
  // Three lessons share the sequence "Lecture" and are deleted in one act; "solo" and the
  // unreadable "cassee" are each deleted alone, giving three acts.
  for (const char* title : {"S1 L1 Lire", "S1 L2 Écrire", "Seule"}) {
    store_->save(lesson({{"title", title}, {"sequence", "Lecture"}}), std::nullopt, std::nullopt,
                 std::nullopt);
  }
  store_->save(lesson({{"title", "Solo"}}), std::nullopt, std::nullopt, std::nullopt);
  store_->archive_sequence("Lecture", archives_);
  store_->archive_lesson("solo", archives_);
  write("cassee.yaml", "general: [");
  store_->archive_lesson("cassee", archives_);
  const auto before = snapshot();

  std::vector<DeletionAct> acts = history_->deleted();
  // The count is of lessons across all acts: 3 + 1 + 1 = 5.
  EXPECT_EQ(history_->deleted_count(), 5U);
  ASSERT_EQ(acts.size(), 3U);
  // Acts come newest first, so the last deletion, "cassee", leads; an unreadable file is titled
  // with its slug and a note that it is invalid.
  EXPECT_EQ(acts[0].lessons[0].title, "cassee (fichier invalide)");
  EXPECT_FALSE(acts[0].lessons[0].valid);
  EXPECT_EQ(acts[1].lessons[0].slug, "solo");
  EXPECT_EQ(acts[2].folder.kind, ArchiveKind::sequence_deletion);
  ASSERT_EQ(acts[2].lessons.size(), 3U);
  EXPECT_EQ(acts[2].lessons[0].sequence, "Lecture");

  // A slug taken meanwhile: the lesson comes back beside it, the newcomer stays as it is.
  write("s1-l2-écrire.yaml", titled("Nouvelle venue"));
  const std::string newcomer = bytes_of("s1-l2-écrire");
  // Each pair is the archived slug and the slug it came back under; the taken name gets the next
  // free suffix, "-2", as a new lesson would.
  EXPECT_EQ(
      history_->restore_deleted(acts[2].folder.id),
      (std::vector<std::pair<std::string, std::string>>{
          {"s1-l1-lire", "s1-l1-lire"}, {"s1-l2-écrire", "s1-l2-écrire-2"}, {"seule", "seule"}}));
  EXPECT_EQ(bytes_of("s1-l2-écrire"), newcomer);
  EXPECT_EQ(store_->load("s1-l2-écrire-2")["general"]["title"], "S1 L2 Écrire");
  // A second click brings nothing back twice, and says why.
  EXPECT_THROW(history_->restore_deleted(acts[2].folder.id), InvalidInput);
  EXPECT_EQ(history_->deleted().size(), 2U);
  EXPECT_EQ(history_->deleted_count(), 2U);

  // An invalid file comes back as it was, bytes untouched.
  EXPECT_EQ(history_->restore_deleted(acts[0].folder.id).at(0).second, "cassee");
  // The unreadable file is restored byte for byte, not parsed and rewritten.
  EXPECT_EQ(bytes_of("cassee"), "general: [");

  // The archives never change.
  EXPECT_EQ(snapshot(), before);

  // A modification act, a path, a well-formed deletion id with no folder, and the empty string are
  // all NotFound.
  for (const std::string& id :
       {std::string("modification-20261201-080000-000000"), std::string("../lessons"),
        std::string("suppression-20261201-080000-000000"), std::string("")}) {
    EXPECT_THROW(history_->restore_deleted(id), NotFound) << id;
  }
}

TEST_F(HistoryTest, ALessonChangedOrDeletedAgainLeavesTheOlderDeletion) {
  // Deleted, restored, changed and deleted again: two deletion acts and one modification for the
  // same slug.
  const auto [slug, revision] =
      store_->save(lesson({{"title", "Dictée"}}), std::nullopt, std::nullopt, std::nullopt);
  store_->archive_lesson(slug, archives_);
  const std::string first_deletion = history_->deleted().at(0).folder.id;
  history_->restore_deleted(first_deletion);
  // The restored bytes equal those written at creation, so the first revision is still current and
  // the save goes through, archiving one modification.
  store_->save(lesson({{"title", "Dictée bis"}}), slug, revision, archives_);
  store_->archive_lesson(slug, archives_);

  const std::vector<DeletionAct> acts = history_->deleted();
  // Only the latest deletion of the slug is offered.
  ASSERT_EQ(acts.size(), 1U);
  EXPECT_NE(acts[0].folder.id, first_deletion);
  EXPECT_EQ(acts[0].lessons.at(0).title, "Dictée bis");
  // The older deletion folder still exists, so restoring it is refused as invalid input rather
  // than NotFound.
  EXPECT_THROW(history_->restore_deleted(first_deletion), InvalidInput);
  // Three versions: the first deletion copy, the modification and the second deletion copy.
  EXPECT_EQ(history_->versions(slug).size(), 3U);
}

TEST_F(HistoryTest, RemovesOnlyStaleHiddenTemporaryFiles) {
  // Two days back, old enough to count as stale.
  const std::time_t old = std::time(nullptr) - 2 * 24 * 3600;
  auto age = [&](const fs::path& path) {
    const struct utimbuf times { old, old };
    // utime sets both access and modification times to `old`.
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
  };
  write("garde.yaml", titled("Garde"));
  // All four are aged; of these, only the hidden name ending in ".tmp" is removed.
  for (const char* name : {".garde.abc123.tmp", "visible.tmp", ".garde.yaml", "garde.yaml"}) {
    files::atomic_replace(lessons_ / name, "x");
    age(lessons_ / name);
  }
  // Hidden and ".tmp" but recent, so it is kept.
  files::atomic_replace(lessons_ / ".recent.abc.tmp", "x");
  fs::create_directory(lessons_ / ".dossier.tmp");
  // An aged folder with a matching name is kept.
  age(lessons_ / ".dossier.tmp");
  // A dangling link with a matching name; it is not aged, because utime acts on the missing
  // target.
  fs::create_symlink(root_ / "ailleurs", lessons_ / ".lien.tmp");

  // The return value is the number of files removed, here one.
  EXPECT_EQ(remove_stale_temporary_files(lessons_), 1U);
  EXPECT_EQ(lesson_entries(),
            (std::vector<std::string>{".dossier.tmp", ".garde.yaml", ".lien.tmp", ".recent.abc.tmp",
                                      "garde.yaml", "visible.tmp"}));
  // A missing folder removes nothing and returns 0 without throwing.
  EXPECT_EQ(remove_stale_temporary_files(root_ / "absent"), 0U);
}

}  // namespace
}  // namespace velumo::lessons::testing
