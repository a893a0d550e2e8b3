// Creating, replacing and archiving lesson files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/common/errors.h"
#include "app/lessons/archive.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/yaml/yaml.h"
#include "tests/app/lessons/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace velumo::lessons::testing {
namespace {

namespace fs = std::filesystem;

// The message of the RevisionConflict that `save` throws; fails the test when it throws
// anything else or nothing.
template <typename Call>
std::string conflict_of(Call&& call) {
  // Any other exception, or none at all, is recorded as a failure and gives an empty message, so
  // the caller's comparison fails too.
  try {
    call();
  } catch (const RevisionConflict& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a conflict: " << e.what();
    return {};
  }
  ADD_FAILURE() << "no conflict";
  return {};
}

// create saves with no slug, revision or archives folder; replace passes the slug, the caller's
// revision and archives_.
class SaveTest : public StoreTest {
 protected:
  std::pair<std::string, std::string> create(const Lesson& data) const {
    return store_->save(data, std::nullopt, std::nullopt, std::nullopt);
  }
  std::pair<std::string, std::string> replace(const Lesson& data, const std::string& slug,
                                              std::optional<std::string> revision) const {
    return store_->save(data, slug, std::move(revision), archives_);
  }
};

TEST_F(SaveTest, CreateChangeThenStaleRevisionIsRefused) {
  Lesson data = lesson({{"title", "Essai autonome"},
                        {"sequence", "Essai"},
                        {"subject", "Français"},
                        {"lesson_number", "1"},
                        {"week_number", "1"},
                        {"planning_year", "2026"}});
  const auto [slug, first] = create(data);
  EXPECT_EQ(slug, "essai-autonome");
  const std::string first_bytes = bytes_of(slug);
  // The revision is the SHA-256 hex of the exact bytes on disk.
  EXPECT_EQ(first, crypto::sha256_hex(first_bytes));
  EXPECT_FALSE(fs::exists(archives_));  // a new lesson is never archived

  data["general"]["level"] = "9H";
  // The current revision lets the change through and returns a new one.
  const auto [same_slug, second] = replace(data, slug, first);
  EXPECT_EQ(same_slug, slug);
  EXPECT_NE(second, first);
  EXPECT_EQ(second, crypto::sha256_hex(bytes_of(slug)));
  EXPECT_EQ(store_->load(slug), data);

  const auto archives = archived();
  ASSERT_EQ(archives.size(), 1u);
  // The previous bytes go to a folder named "modification-" plus a stamp of fixed length.
  EXPECT_TRUE(archives[0].folder.starts_with("modification-")) << archives[0].folder;
  EXPECT_EQ(archives[0].folder.size(), std::string("modification-20260101-000000-000000").size());
  EXPECT_EQ(archives[0].file, "essai-autonome.yaml");
  EXPECT_EQ(archives[0].bytes, first_bytes);

  // Saving again with the first revision is refused: no archive is added, the file keeps the
  // second version and no temporary file is left.
  EXPECT_EQ(conflict_of([&, &slug = slug, &first = first] { replace(data, slug, first); }),
            CHANGED_ELSEWHERE_MESSAGE);
  EXPECT_EQ(archived().size(), 1u);
  EXPECT_EQ(store_->read(slug).second, second);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(SaveTest, UnchangedLessonIsNeitherArchivedNorWritten) {
  const Lesson data = lesson({{"title", "Stable"}});
  const auto [slug, revision] = create(data);
  // stat's inode number shows whether the file was replaced or left in place.
  auto inode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat((lessons_ / "stable.yaml").c_str(), &info), 0);
    return info.st_ino;
  };
  const auto before = inode();  // a replacement would bring a new inode
  // Same data and revision return the same pair without writing; with nothing to archive, even a
  // missing archives folder is accepted.
  EXPECT_EQ(replace(data, slug, revision), std::make_pair(slug, revision));
  EXPECT_EQ(store_->save(data, slug, revision, std::nullopt).second,
            revision);  // no archives needed
  EXPECT_FALSE(fs::exists(archives_));
  EXPECT_EQ(inode(), before);
  EXPECT_TRUE(temporary_files().empty());
}

TEST_F(SaveTest, WrongOrMissingRevisionConflictsEvenWhenNothingChanges) {
  const Lesson data = lesson({{"title", "Stable"}});
  const auto [slug, revision] = create(data);
  // The correct revision in capitals, to show that revisions are compared exactly, case included.
  const std::string upper = [&, &revision = revision] {
    std::string s = revision;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // All zeros, empty, absent and capitalized revisions conflict even though the data is unchanged.
  for (const std::optional<std::string>& wrong :
       {std::optional<std::string>(std::string(64, '0')), std::optional<std::string>(""),
        std::optional<std::string>(), std::optional<std::string>(upper)}) {
    EXPECT_EQ(conflict_of([&, &slug = slug] { replace(data, slug, wrong); }),
              CHANGED_ELSEWHERE_MESSAGE);
  }
  EXPECT_FALSE(fs::exists(archives_));
}

TEST_F(SaveTest, SavingAVanishedLessonConflicts) {
  Lesson data = lesson({{"title", "Partie"}});
  const auto [slug, revision] = create(data);
  store_->archive_lesson(slug, archives_);
  data["general"]["level"] = "5H";
  // A missing file is a conflict with its own message, and the save does not recreate it.
  EXPECT_EQ(conflict_of([&, &slug = slug, &revision = revision] { replace(data, slug, revision); }),
            GONE_MESSAGE);
  EXPECT_FALSE(fs::exists(lessons_ / "partie.yaml"));  // not brought back

  // Validation comes first: an invalid document is reported as invalid, not as a conflict.
  data["general"]["title"] = 5;
  try {
    replace(data, slug, revision);
    ADD_FAILURE();
  } catch (const RevisionConflict&) {
    ADD_FAILURE() << "conflict before validation";
  } catch (const InvalidInput& e) {
    // The message starts with the path of the bad field.
    EXPECT_TRUE(std::string(e.what()).starts_with("general.title: ")) << e.what();
  }
}

TEST_F(SaveTest, InvalidInputChangesNothing) {
  const auto [slug, revision] = create(lesson({{"title", "Stable"}}));
  const std::string bytes = bytes_of(slug);
  Lesson changed = lesson({{"title", "Autre"}});

  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[&, &revision = revision] {
         // "Notes" fails the slug pattern and "" is empty; both are refused as invalid file names.
         store_->save(changed, std::string("Notes"), revision, archives_);
       },
       "Nom de fichier invalide"},
      {[&, &revision = revision] { store_->save(changed, std::string(""), revision, archives_); },
       "Nom de fichier invalide"},
      {[&, &slug = slug, &revision = revision] {
         // A real change to an existing lesson needs an archives folder; none and an empty path
         // are both refused.
         store_->save(changed, slug, revision, std::nullopt);
       },
       "Dossier d’archives manquant."},
      {[&, &slug = slug, &revision = revision] {
         store_->save(changed, slug, revision, fs::path());
       },
       "Dossier d’archives manquant."},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const RevisionConflict& e) {
      ADD_FAILURE() << e.what();
    } catch (const InvalidInput& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  Lesson invalid = changed;
  invalid["activities"] = "aucune";
  // An invalid document is refused even when creating.
  EXPECT_THROW(create(invalid), InvalidInput);
  EXPECT_EQ(bytes_of(slug), bytes);
  EXPECT_EQ(lesson_entries(), std::vector<std::string>{"stable.yaml"});
  EXPECT_FALSE(fs::exists(archives_));
}

TEST_F(SaveTest, NewLessonsTakeTheNextFreeName) {
  const Lesson dictee = lesson({{"title", "Dictée"}});
  // The first free name among the base and then "-2", "-3" and so on is taken.
  EXPECT_EQ(create(dictee).first, "dictée");
  EXPECT_EQ(create(dictee).first, "dictée-2");
  EXPECT_EQ(create(dictee).first, "dictée-3");

  // A gap is filled from the base.
  fs::remove(lessons_ / "dictée.yaml");
  // Freeing the base lets the next lesson take it again.
  EXPECT_EQ(create(dictee).first, "dictée");

  const Lesson untitled = lesson({{"title", "  !!  "}});
  // A title with no slug characters gets the default slug and its suffixes.
  EXPECT_EQ(create(untitled).first, "nouvelle-lecon");
  EXPECT_EQ(create(untitled).first, "nouvelle-lecon-2");
}

TEST_F(SaveTest, OnlyDicteeTwoExists) {
  write("dictée-2.yaml", LessonStore::dump(lesson({{"title", "Autre"}})));
  EXPECT_EQ(create(lesson({{"title", "Dictée"}})).first, "dictée");
  // The base is free and "-2" is taken, so the next is "-3".
  EXPECT_EQ(create(lesson({{"title", "Dictée"}})).first, "dictée-3");
}

TEST_F(SaveTest, NamesTakenByInvalidFilesOrFoldersAreSkipped) {
  write("lecture.yaml", "pas: [une leçon\n");
  fs::create_directory(lessons_ / "lecture-2.yaml");
  const auto [slug, revision] = create(lesson({{"title", "Lecture"}}));
  // A file that does not read as a lesson and a folder both hold their names; they are skipped and
  // left untouched.
  EXPECT_EQ(slug, "lecture-3");
  EXPECT_EQ(bytes_of("lecture"), "pas: [une leçon\n");
  EXPECT_TRUE(fs::is_directory(lessons_ / "lecture-2.yaml"));
  EXPECT_EQ(revision, crypto::sha256_hex(bytes_of(slug)));
}

TEST_F(SaveTest, SlugLongerThanTheFileSystemAllowsIsAFileSystemError) {
  // 300 characters plus ".yaml" exceed the file name length the file system allows.
  const Lesson data = lesson({{"title", std::string(300, 'a')}});
  EXPECT_THROW(create(data), std::system_error);
  EXPECT_TRUE(lesson_entries().empty());
}

TEST_F(SaveTest, MissingLessonsFolderIsAFileSystemError) {
  fs::remove(lessons_);
  // The lessons folder is not created on demand.
  EXPECT_THROW(create(lesson({{"title", "Perdue"}})), std::system_error);
  EXPECT_FALSE(fs::exists(lessons_));
}

TEST_F(SaveTest, TitleChangeKeepsTheSlug) {
  Lesson data = lesson({{"title", "Ancien titre"}});
  const auto [slug, revision] = create(data);
  data["general"]["title"] = "Nouveau titre";
  // The slug comes from the title only at creation; later titles do not rename the file.
  EXPECT_EQ(replace(data, slug, revision).first, "ancien-titre");
  EXPECT_EQ(lesson_entries(), std::vector<std::string>{"ancien-titre.yaml"});
  EXPECT_EQ(store_->load("ancien-titre")["general"]["title"], "Nouveau titre");
}

TEST_F(SaveTest, HandWrittenLayoutCountsAsChanged) {
  // The same blank lesson written by hand in flow style and with keys in another order; it reads
  // as a lesson but its bytes differ from the store's dump.
  const std::string hand =
      "general: {title: Main, sequence: '', lesson_number: '', week_number: '', subject: '',\n"
      "  subdomain: '', level: '', duration: ''}\n"
      "version: 1\n"
      "launch: {previous_link: '', objective: '', task_announcement: ''}\n"
      "activities: []\n"
      "summary: {key_learnings: '', challenges: '', strategies: '', closing: ''}\n"
      "metacognition: []\n";
  write("main.yaml", hand);
  const auto [document, revision] = store_->read("main");
  const auto [slug, written] = replace(document, "main", revision);
  // Bytes that differ from the dump count as a change even with equal data, so the file is
  // rewritten in the store's layout and the hand-written bytes are archived.
  EXPECT_NE(written, revision);
  EXPECT_EQ(bytes_of("main"), LessonStore::dump(document));
  const auto archives = archived();
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives[0].bytes, hand);
  // Saved again unchanged: now byte for byte the same.
  EXPECT_EQ(replace(document, "main", written).second, written);
  EXPECT_EQ(archived().size(), 1u);
}

TEST_F(SaveTest, ArchivesFolderIsCreatedWithItsParents) {
  Lesson data = lesson({{"title", "Profonde"}});
  const auto [slug, revision] = create(data);
  data["general"]["level"] = "7H";
  const fs::path deep = root_ / "a" / "b" / "archives";
  // The missing parents of the archives folder are created.
  store_->save(data, slug, revision, deep);
  ASSERT_TRUE(fs::is_directory(deep));
  int copies = 0;
  for (const auto& folder : fs::directory_iterator(deep)) {
    EXPECT_TRUE(fs::exists(folder.path() / "profonde.yaml"));
    ++copies;
  }
  EXPECT_EQ(copies, 1);
}

TEST_F(SaveTest, ArchivesThatCannotBeCreatedLeaveTheLessonUnchanged) {
  Lesson data = lesson({{"title", "Bloquée"}});
  const auto [slug, revision] = create(data);
  const std::string bytes = bytes_of(slug);
  // A file where the archives folder should be makes archiving fail.
  files::atomic_replace(archives_, "un fichier, pas un dossier");
  data["general"]["level"] = "8H";
  EXPECT_THROW(replace(data, slug, revision), std::system_error);
  // The failed archive copy stops the save before the lesson is touched, and no temporary file is
  // left.
  EXPECT_EQ(bytes_of(slug), bytes);
  EXPECT_TRUE(temporary_files().empty());
}

// The last step of a save waits for the guard of its file; holding it lets this test change
// the file exactly between the archive copy and the re-check.
TEST_F(SaveTest, FileChangedDuringTheSaveIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meddle;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"rewritten", [](const fs::path& p) { files::atomic_replace(p, "autre: version\n"); },
       CHANGED_DURING_SAVE_MESSAGE},
      {"removed", [](const fs::path& p) { fs::remove(p); }, GONE_MESSAGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lesson data = lesson({{"title", std::string("Course ") + c.name}});
    const auto [slug, revision] = create(data);
    const fs::path path = lessons_ / (slug + ".yaml");
    const std::string original = bytes_of(slug);
    data["general"]["level"] = "6H";

    // Declared before the guard so that the guard is released first on every way out: the
    // future's destructor waits for the save, which waits for the guard.
    std::future<std::pair<std::string, std::string>> pending;
    // Held before the save starts, so the save blocks at its last step.
    std::unique_lock guard(file_guard(path));
    pending = std::async(std::launch::async, [&, &slug = slug, &revision = revision] {
      return replace(data, slug, revision);
    });
    // Wait until the previous version is in the archives and the temporary file is written.
    // Only names are looked at: the archive copy's own temporary file may vanish at any moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto copied = [&, &slug = slug] {
      std::error_code ec;
      for (fs::directory_iterator it(archives_, ec), end; !ec && it != end; it.increment(ec)) {
        if (fs::exists(it->path() / (slug + ".yaml"), ec)) return true;
      }
      return false;
    };
    // Both signs are needed: the archive copy proves the save is past archiving, and a temporary
    // file proves the new bytes are written; the deadline keeps a stuck save from hanging the
    // test.
    while ((!copied() || temporary_files().empty()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(copied());
    // The file is changed while the save still waits for the guard.
    c.meddle(path);
    const std::string meddled = fs::exists(path) ? bytes_of(slug) : "";
    guard.unlock();

    // Once released, the save re-checks the file, refuses, keeps the other writer's bytes and
    // removes its temporary file, while the original stays archived.
    EXPECT_EQ(conflict_of([&] { pending.get(); }), c.message);
    EXPECT_EQ(fs::exists(path) ? bytes_of(slug) : "", meddled);  // the other writer's version
    EXPECT_TRUE(temporary_files().empty());
    bool archived_original = false;
    for (const auto& a : archived())
      archived_original |= a.file == slug + ".yaml" && a.bytes == original;
    EXPECT_TRUE(archived_original);
  }
}

// Holding the guard of the file stops the archiving act after its folder exists and before
// the move, where another writer's removal is then made.
TEST_F(SaveTest, LessonRemovedByAnotherWriterBeforeTheMoveIsNotFound) {
  const auto [slug, revision] = create(lesson({{"title", "Partie"}}));
  const fs::path path = lessons_ / (slug + ".yaml");
  std::future<fs::path> pending;
  // Held so that archive_lesson stops once its folder exists and before it moves the file.
  std::unique_lock guard(file_guard(path));
  pending = std::async(std::launch::async,
                       [&, &slug = slug] { return store_->archive_lesson(slug, archives_); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto folder_made = [&] {
    std::error_code ec;
    return fs::exists(archives_, ec) && !fs::is_empty(archives_, ec);
  };
  while (!folder_made() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::remove(path);
  guard.unlock();
  // The file is gone at the move, so archiving reports NotFound and removes the empty folder it
  // made.
  EXPECT_THROW(pending.get(), NotFound);
  EXPECT_TRUE(fs::is_empty(archives_));  // no archive folder without its lesson
}

// A sync client may take a file away and put it back under the same name at any moment. A
// save that meets the name empty is refused as a conflict, never reported as an error.
TEST_F(SaveTest, FileTakenAwayAndPutBackIsAConflictNotAnError) {
  Lesson data = lesson({{"title", "Navette"}});
  auto [slug, revision] = create(data);
  const fs::path path = lessons_ / (slug + ".yaml");
  const fs::path aside = root_ / "ailleurs.yaml";
  std::atomic<bool> stop = false;
  // Takes the file away and puts it back as fast as possible until stopped.
  std::thread sync([&] {
    while (!stop) {
      fs::rename(path, aside);
      fs::rename(aside, path);
    }
  });
  int saved = 0, refused = 0;
  std::vector<std::string> errors;
  for (int i = 0; i < 400; ++i) {
    // Alternating the level makes each save a real change that must read and archive the file.
    data["general"]["level"] = i % 2 == 0 ? "5H" : "6H";
    try {
      revision = replace(data, slug, revision).second;
      ++saved;
    } catch (const RevisionConflict&) {
      ++refused;
      // The name may have been empty at the first read: start again from the file's bytes.
      try {
        // The read fails while the file is away; the error is ignored and the next save then
        // conflicts again.
        revision = crypto::sha256_hex(files::read_file(path));
      } catch (const std::system_error&) {
      }
    } catch (const std::exception& error) {
      errors.push_back(error.what());
    }
  }
  stop = true;
  sync.join();
  // Every save must either succeed or conflict; any other exception is a failure.
  EXPECT_TRUE(errors.empty()) << errors.size() << " errors, e.g. " << errors.front();
  // Both outcomes must occur across 400 tries, or the race was not exercised.
  EXPECT_GT(saved, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(SaveTest, ArchiveLessonMovesTheFileOnce) {
  const auto [slug, revision] = create(lesson({{"title", "Supprimée"}}));
  const std::string bytes = bytes_of(slug);
  // The returned path is the moved file inside a new "suppression-" folder directly under
  // archives_.
  const fs::path moved = store_->archive_lesson(slug, archives_);
  EXPECT_EQ(moved.filename(), "supprimée.yaml");
  EXPECT_TRUE(moved.parent_path().filename().string().starts_with("suppression-"));
  EXPECT_EQ(moved.parent_path().parent_path(), archives_);
  EXPECT_EQ(files::read_file(moved), bytes);
  EXPECT_TRUE(lesson_entries().empty());

  // A second archive of the same slug finds nothing; a bad slug is refused before any lookup.
  EXPECT_THROW(store_->archive_lesson(slug, archives_), NotFound);
  EXPECT_THROW(store_->archive_lesson("Notes", archives_), InvalidInput);
  EXPECT_EQ(archived().size(), 1u);
}

TEST_F(SaveTest, ArchiveLessonTakesFilesThatDoNotRead) {
  write("casse.yaml", "general: [\n");
  // The file is moved without being read as a lesson.
  const fs::path moved = store_->archive_lesson("casse", archives_);
  EXPECT_EQ(files::read_file(moved), "general: [\n");
  EXPECT_TRUE(lesson_entries().empty());
}

class SequenceArchiveTest : public SaveTest {
 protected:
  // Writes a dumped lesson under a chosen slug, independent of its title.
  void add(const std::string& slug, const Lesson& general) {
    write(slug + ".yaml", LessonStore::dump(lesson(general)));
  }
  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The sequence is matched in every subject, and "S1 L3" in a title counts as "Séquence 1";
// "séquence 1" in small letters is not matched.
TEST_F(SequenceArchiveTest, SequenceIsTakenInEverySubjectIncludingTitleCodes) {
  add("fr", {{"title", "Un"}, {"sequence", "Séquence 1"}, {"subject", "Français"}});
  add("ma", {{"title", "Deux"}, {"sequence", "Séquence 1"}, {"subject", "Mathématiques"}});
  add("code", {{"title", "S1 L3 Les accords"}, {"subject", "Allemand"}});
  add("autre", {{"title", "S2 L1"}});
  add("casse", {{"title", "Trois"}, {"sequence", "séquence 1"}});

  const auto [folder, count] = store_->archive_sequence("Séquence 1", archives_);
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(folder.filename().string().starts_with("suppression-sequence-"));
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"code.yaml", "fr.yaml", "ma.yaml"}));
  EXPECT_EQ(lesson_entries(), (std::vector<std::string>{"autre.yaml", "casse.yaml"}));
}

TEST_F(SequenceArchiveTest, SequenceNamesAreComparedExactly) {
  add("a", {{"title", "A"}, {"sequence", "Lecture"}});
  // Case and trailing spaces matter; a miss is NotFound and creates no archives folder.
  EXPECT_THROW(store_->archive_sequence("lecture", archives_), NotFound);
  EXPECT_THROW(store_->archive_sequence("Lecture ", archives_), NotFound);
  EXPECT_FALSE(fs::exists(archives_));
  add("b", {{"title", "B"}, {"sequence", "lecture"}});
  const auto [folder, count] = store_->archive_sequence("lecture", archives_);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(files_in(folder), std::vector<std::string>{"b.yaml"});
  EXPECT_EQ(lesson_entries(), std::vector<std::string>{"a.yaml"});
  try {
    store_->archive_sequence("Inconnue", archives_);
  } catch (const NotFound& e) {
    // The NotFound message is the sequence name asked for.
    EXPECT_STREQ(e.what(), "Inconnue");
  }
}

// "Sans séquence" takes lessons with no sequence or named so, plus files that do not read, even
// empty ones.
TEST_F(SequenceArchiveTest, SansSequenceTakesLoneLessonsAndInvalidFiles) {
  add("seule", {{"title", "Seule"}});
  add("nommee", {{"title", "Nommée"}, {"sequence", "Sans séquence"}});
  add("groupee", {{"title", "Groupée"}, {"sequence", "Bases"}});
  write("casse.yaml", "general: [\n");
  write("vide.yaml", "");
  const auto [folder, count] = store_->archive_sequence("Sans séquence", archives_);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(files_in(folder),
            (std::vector<std::string>{"casse.yaml", "nommee.yaml", "seule.yaml", "vide.yaml"}));
  EXPECT_EQ(lesson_entries(), std::vector<std::string>{"groupee.yaml"});
}

TEST_F(SequenceArchiveTest, AnUnaddressableNameMovesNothing) {
  add("seule", {{"title", "Seule"}});
  // "Notes" has no sequence, so it belongs to the act, but its name fails the slug pattern.
  write("Notes.yaml", LessonStore::dump(lesson({{"title", "Notes"}})));
  try {
    store_->archive_sequence("Sans séquence", archives_);
    ADD_FAILURE();
  } catch (const InvalidInput& e) {
    // One bad name stops the whole act before anything moves, and no archives folder is created.
    EXPECT_STREQ(e.what(), "Nom de fichier invalide");
  }
  EXPECT_EQ(lesson_entries(), (std::vector<std::string>{"Notes.yaml", "seule.yaml"}));
  EXPECT_FALSE(fs::exists(archives_));
}

TEST_F(SequenceArchiveTest, EachActGetsItsOwnFolder) {
  add("a", {{"title", "A"}, {"sequence", "X"}});
  add("b", {{"title", "B"}});
  // A sequence act and a single deletion get separate folders.
  const auto first = store_->archive_sequence("X", archives_).first;
  const auto second = store_->archive_lesson("b", archives_).parent_path();
  EXPECT_NE(first, second);
  EXPECT_EQ(archived().size(), 2u);
}

TEST(ArchiveFolder, WritersArchivingAtOnceEachGetTheirOwnFolder) {
  const support::TempDir temp("velumo-archive-test-");
  const fs::path& root = temp.path();
  // Some machines' clocks tick in milliseconds: four threads creating folders as fast as they
  // can on such a clock meet on the same stamp all the time. The one that finds the name taken
  // waits for the next stamp instead of failing.
  const Clock coarse = [] {
    // A clock with millisecond ticks, so that different writers often read the same stamp.
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  };
  constexpr int threads = 4, per_thread = 40;
  std::vector<std::vector<fs::path>> made(threads);
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        made[t].push_back(make_archive_folder(root / "archives", "suppression-", coarse));
      }
    });
  }
  for (auto& writer : writers) writer.join();
  std::set<fs::path> distinct;
  for (const auto& list : made) distinct.insert(list.begin(), list.end());
  // All 160 paths are distinct, and 160 folders exist on disk.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "archives"), fs::directory_iterator{}),
            threads * per_thread);
}

TEST(ArchiveFolder, TakenNameIsNeverReused) {
  const support::TempDir temp("velumo-archive-test-");
  const fs::path& root = temp.path();
  const std::chrono::system_clock::time_point base =
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + std::chrono::hours{9};
  const fs::path taken = root / "archives" / ("modification-" + stamp(base));
  fs::create_directories(taken);
  files::atomic_replace(taken / "a.yaml", "a: 1\n");

  // A clock stuck on the taken stamp: a file-system error, and the folder keeps its content.
  try {
    // A clock that never moves can only offer the taken name, and make_archive_folder fails with
    // file_exists instead of reusing it.
    make_archive_folder(root / "archives", "modification-", [&] { return base; });
    ADD_FAILURE() << "a stuck clock reused a taken name";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
  }
  // The taken folder still holds its one file.
  EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator{}), 1);

  // A clock that moves on: the next stamp.
  auto now = base;
  // Each reading advances by one microsecond: the first gives the taken stamp and the next gives
  // the folder.
  const fs::path next = make_archive_folder(root / "archives", "modification-", [&] {
    const auto reading = now;
    now += std::chrono::microseconds(1);
    return reading;
  });
  EXPECT_EQ(next,
            root / "archives" / ("modification-" + stamp(base + std::chrono::microseconds(1))));
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "archives"), fs::directory_iterator{}), 2);
}

TEST(MoveEntry, FallsBackToCopyAcrossFileSystems) {
  const fs::path other = "/dev/shm";
  struct stat here {
  }, there{};
  const support::TempDir temp("velumo-move-test-");
  const fs::path& root = temp.path();
  // Skips unless /dev/shm exists and lies on a different device from the temporary folder, since
  // only then does a rename fail and the copy path run.
  if (::stat(other.c_str(), &there) != 0 || ::stat(root.c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const fs::path source = other / ("velumo-move-" + root.filename().string());
  fs::create_directory(source);
  files::atomic_replace(source / "a.yaml", "a: 1\n");
  fs::create_directory(source / "sous");
  files::atomic_replace(source / "sous" / "b.yaml", "b: 2\n");
  files::atomic_replace(other / (source.filename().string() + ".yaml"), "c: 3\n");

  // A folder tree and a single file are both moved across file systems; their sources are removed
  // afterwards.
  move_entry(source, root / "dossier");
  move_entry(other / (source.filename().string() + ".yaml"), root / "c.yaml");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(other / (source.filename().string() + ".yaml")));
  EXPECT_EQ(files::read_file(root / "dossier" / "a.yaml"), "a: 1\n");
  EXPECT_EQ(files::read_file(root / "dossier" / "sous" / "b.yaml"), "b: 2\n");
  EXPECT_EQ(files::read_file(root / "c.yaml"), "c: 3\n");

  // A missing source fails and leaves nothing behind.
  EXPECT_THROW(move_entry(other / "velumo-absent.yaml", root / "d.yaml"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(root / "d.yaml"));
}

}  // namespace
}  // namespace velumo::lessons::testing
