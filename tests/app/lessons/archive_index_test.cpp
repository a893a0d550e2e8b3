// The history's answers, from what the process keeps of the archives, against a listing of
// every archive folder made afresh: on random histories of saves, deletions, restores and
// folders that other programs add, fill, replace or remove; and the work that an unchanged
// archives folder costs.

#include "app/lessons/archive_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/common/errors.h"
#include "app/lessons/history.h"
#include "lib/files/files.h"
#include "tests/app/lessons/store_fixture.h"

namespace velumo::lessons::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the history pages show, reduced to names.
struct Answers {
  std::map<std::string, std::vector<std::string>> versions;  // slug → ids, newest first
  // Built by fresh() as every slug whose newest holding folder is a deletion and whose lesson file
  // is gone. Such a slug counts even when its entry is not a regular file, so this can exceed the
  // slugs listed in deleted.
  std::size_t deleted_count = 0;
  std::vector<std::pair<std::string, std::vector<std::string>>> deleted;  // id → slugs

  // Memberwise equality lets ASSERT_EQ compare kept() with fresh(), and operator<< prints both
  // sides when they differ.
  bool operator==(const Answers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answers& answers) {
  for (const auto& [slug, ids] : answers.versions) {
    out << slug << ":";
    for (const std::string& id : ids) out << " " << id;
    out << "\n";
  }
  out << "deleted_count " << answers.deleted_count << "\n";
  for (const auto& [id, slugs] : answers.deleted) {
    out << id << ":";
    for (const std::string& slug : slugs) out << " " << slug;
    out << "\n";
  }
  return out;
}

class ArchiveIndexTest : public StoreTest {
 protected:
  // The History is built over the fixture's store and archives folder. TearDown puts back the
  // index settings that tests change, so later tests start from the same values.
  void SetUp() override {
    StoreTest::SetUp();
    history_ = std::make_unique<History>(*store_, archives_);
  }
  void TearDown() override {
    set_archive_index_cache(std::nullopt);
    set_archive_index_times(2000ms, 30000ms);
    set_archive_index_bound(64u * 1024 * 1024);
    history_.reset();
    StoreTest::TearDown();
  }

  // Every slug that a lesson file or an archive entry names.
  std::set<std::string> slugs() const {
    std::set<std::string> found;
    // Any error, such as a missing or unreadable folder, or an archive entry that is a file, just
    // ends that folder's scan, with no exception.
    const auto add = [&](const fs::path& folder) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".yaml") && is_valid_slug(name.substr(0, name.size() - 5))) {
          found.insert(name.substr(0, name.size() - 5));
        }
      }
    };
    add(lessons_);
    std::error_code ec;
    for (fs::directory_iterator it(archives_, ec), end; !ec && it != end; it.increment(ec)) {
      add(it->path());
    }
    return found;
  }

  // The answers of a listing of every folder made now, without anything kept.
  Answers fresh() const {
    struct Found {
      ArchiveId id;
      std::vector<std::string> slugs;
    };
    std::vector<Found> folders;
    std::error_code ec;
    for (fs::directory_iterator it(archives_, ec), end; !ec && it != end; it.increment(ec)) {
      std::optional<ArchiveId> id = parse_archive_id(it->path().filename().string());
      // Skips names that are not archive ids. symlink_status does not follow links, so a link
      // named like an archive folder is also skipped.
      if (!id || !fs::is_directory(fs::symlink_status(it->path()))) continue;
      Found folder{*id, {}};
      std::error_code inner;
      // For a folder that cannot be opened, the iterator fails at once, so the folder is still
      // recorded but with no slugs.
      for (fs::directory_iterator file(it->path(), inner), stop; !inner && file != stop;
           file.increment(inner)) {
        const std::string name = file->path().filename().string();
        const std::string slug = name.size() > 5 ? name.substr(0, name.size() - 5) : "";
        if (name.ends_with(".yaml") && is_valid_slug(slug)) folder.slugs.push_back(slug);
      }
      // Sorted so that the binary_search below works.
      std::sort(folder.slugs.begin(), folder.slugs.end());
      folders.push_back(std::move(folder));
    }
    // Newest first, as is_newer orders them.
    std::sort(folders.begin(), folders.end(),
              [](const Found& a, const Found& b) { return is_newer(a.id, b.id); });
    std::map<std::string, std::string> latest;
    for (const Found& folder : folders) {
      // try_emplace keeps the first entry, so latest maps each slug to its newest holding folder.
      // For a slug held by folders A (newer) and B, latest[slug] is A.
      for (const std::string& slug : folder.slugs) latest.try_emplace(slug, folder.id.id);
    }
    const auto regular = [&](const Found& folder, const std::string& slug) {
      // An entry that is a link, or anything else that is not a real file, is named in slugs but
      // is not a version.
      return fs::is_regular_file(fs::symlink_status(archives_ / folder.id.id / (slug + ".yaml")));
    };
    const auto gone = [&](const std::string& slug) {
      return !fs::exists(fs::symlink_status(lessons_ / (slug + ".yaml")));
    };
    Answers answers;
    // Every known slug gets an entry, even an empty one, because kept() does the same and the maps
    // must match key for key.
    for (const std::string& slug : slugs()) {
      std::vector<std::string>& ids = answers.versions[slug];
      for (const Found& folder : folders) {
        if (std::binary_search(folder.slugs.begin(), folder.slugs.end(), slug) &&
            regular(folder, slug)) {
          ids.push_back(folder.id.id);
        }
      }
    }
    for (const Found& folder : folders) {
      if (!is_deletion(folder.id.kind)) continue;
      std::vector<std::string> listed;
      for (const std::string& slug : folder.slugs) {
        // A deletion folder counts a slug only if it is that slug's newest folder and no lesson
        // file exists. A lesson restored, or saved again into a newer folder, drops out. The slug
        // is always in latest here, so operator[] adds no key.
        if (latest[slug] != folder.id.id || !gone(slug)) continue;
        ++answers.deleted_count;
        if (regular(folder, slug)) listed.push_back(slug);
      }
      // Deletion folders with no regular entry are left out of deleted, though their slugs may
      // still count.
      if (!listed.empty()) answers.deleted.emplace_back(folder.id.id, listed);
    }
    return answers;
  }

  // The history's answers.
  Answers kept() const {
    Answers answers;
    for (const std::string& slug : slugs()) {
      std::vector<std::string>& ids = answers.versions[slug];
      // history_ is queried once per slug that fresh() also walks, so both maps share the same
      // keys.
      for (const ArchivedVersion& version : history_->versions(slug)) {
        ids.push_back(version.folder.id);
      }
    }
    answers.deleted_count = history_->deleted_count();
    for (const DeletionAct& act : history_->deleted()) {
      std::vector<std::string> listed;
      for (const DeletedLesson& lesson : act.lessons) listed.push_back(lesson.slug);
      answers.deleted.emplace_back(act.folder.id, listed);
    }
    return answers;
  }

  // Saving with no slug, revision or archives folder creates a new lesson. Returns the slug the
  // store chose.
  std::string new_lesson(const std::string& title, const std::string& sequence) {
    return store_
        ->save(lesson({{"title", title}, {"sequence", sequence}}), std::nullopt, std::nullopt,
               std::nullopt)
        .first;
  }

  // A stamped name that no act of this process takes: another computer's.
  std::string outside_name(const std::string& prefix) {
    // The last field is next_ zero-padded to six digits, so each call gives a new name while next_
    // stays below a million. The other fields fold next_ into the ranges of month (1 to 12), day
    // (1 to 28), hour, minute and second.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2025%02d%02d-%02d%02d%02d-%06d", 1 + next_ % 12,
                  1 + next_ % 28, next_ % 24, next_ % 60, (next_ * 7) % 60, next_);
    ++next_;
    return prefix + stamp;
  }

  std::unique_ptr<History> history_;
  int next_ = 1;
};

// The parameter says whether the index times are shortened so that listings settle during the
// test.
class RandomHistoryTest : public ArchiveIndexTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RandomHistoryTest, AnswersEqualAFreshListingAfterEveryAct) {
  const bool settle = GetParam();
  // The 60 ms sleeps below outlast both of these times. Unsettled runs keep the defaults that
  // TearDown restores.
  if (settle) set_archive_index_times(20ms, 40ms);
  const std::vector<std::string> sequences = {"Lecture", "Calcul", ""};
  // Folders that another program created empty and fills later.
  std::vector<fs::path> filling;

  // Picks among the lesson files by name without ".yaml". Returns nullopt when there is no lesson.
  const auto any_lesson = [&](std::mt19937& random) -> std::optional<std::string> {
    std::vector<std::string> names;
    for (const std::string& name : lesson_entries()) {
      if (name.ends_with(".yaml")) names.push_back(name.substr(0, name.size() - 5));
    }
    if (names.empty()) return std::nullopt;
    return names[random() % names.size()];
  };
  const auto any_folder = [&](std::mt19937& random) -> std::optional<fs::path> {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::directory_iterator it(archives_, ec), end; !ec && it != end; it.increment(ec)) {
      folders.push_back(it->path());
    }
    if (folders.empty()) return std::nullopt;
    // Directory order is unspecified, so folders are sorted to make the same seed pick the same
    // folder.
    std::sort(folders.begin(), folders.end());
    return folders[random() % folders.size()];
  };

  using Act = std::function<void(std::mt19937&)>;
  const std::vector<std::pair<std::string, Act>> acts = {
      {"create",
       [&](std::mt19937& random) {
         // Only 12 titles are drawn, so repeated titles occur.
         new_lesson("Leçon " + std::to_string(random() % 12),
                    sequences[random() % sequences.size()]);
       }},
      {"save",
       [&](std::mt19937& random) {
         const auto slug = any_lesson(random);
         if (!slug) return;
         try {
           auto [document, revision] = store_->read(*slug);
           // Changing the level makes the save differ, and passing archives_ makes the store
           // archive the replaced version.
           document["general"]["level"] = std::to_string(random() % 100) + "H";
           store_->save(document, *slug, revision, archives_);
         } catch (const InvalidInput&) {
           // Not a lesson of the schema: nothing saved.
         }
       }},
      {"delete",
       [&](std::mt19937& random) {
         if (const auto slug = any_lesson(random)) store_->archive_lesson(*slug, archives_);
       }},
      {"delete a sequence",
       [&](std::mt19937& random) {
         try {
           // random() % 2 picks only "Lecture" or "Calcul", never the empty sequence. NotFound
           // means that sequence has no lesson left.
           store_->archive_sequence(sequences[random() % 2], archives_);
         } catch (const NotFound&) {
           // No lesson left in it.
         }
       }},
      {"restore",
       [&](std::mt19937& random) {
         const std::vector<DeletionAct> deleted = history_->deleted();
         if (deleted.empty()) return;
         try {
           // An act picked again after it was restored throws InvalidInput.
           history_->restore_deleted(deleted[random() % deleted.size()].folder.id);
         } catch (const InvalidInput&) {
           // Already back.
         }
       }},
      {"folder from outside",
       [&](std::mt19937& random) {
         // An outside folder holding one lesson file whose name comes from four choices. The
         // prefix decides whether it reads as a save or a deletion.
         const fs::path folder =
             archives_ / outside_name(random() % 2 ? "modification-" : "suppression-");
         fs::create_directories(folder);
         files::atomic_replace(folder / ("dehors-" + std::to_string(random() % 4) + ".yaml"),
                               LessonStore::dump(lesson({{"title", "Dehors"}})));
       }},
      {"half-written folder",
       [&](std::mt19937& random) {
         // Half the time, while an empty folder is waiting, this fills the newest one; otherwise
         // it adds another empty one. The is_directory check covers a folder that "folder removed"
         // has already deleted.
         if (!filling.empty() && random() % 2 == 0) {
           const fs::path folder = filling.back();
           filling.pop_back();
           if (fs::is_directory(fs::symlink_status(folder))) {
             for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
               files::atomic_replace(folder / ("tardive-" + std::to_string(i) + ".yaml"),
                                     LessonStore::dump(lesson({{"title", "Tardive"}})));
             }
           }
           return;
         }
         filling.push_back(archives_ / outside_name("suppression-sequence-"));
         fs::create_directories(filling.back());
       }},
      {"unreadable folder",
       [&](std::mt19937& random) {
         // After chmod 0 the folder cannot be listed, so fresh() records it with no slugs.
         const fs::path folder = archives_ / outside_name("suppression-");
         fs::create_directories(folder);
         files::atomic_replace(folder / ("fermee-" + std::to_string(random() % 3) + ".yaml"),
                               LessonStore::dump(lesson({{"title", "Fermée"}})));
         ::chmod(folder.c_str(), 0);
       }},
      {"link",
       [&](std::mt19937& random) {
         // A link named as an archive folder, and a folder whose lesson is a link.
         const fs::path target = root_ / ("ailleurs-" + std::to_string(next_));
         fs::create_directories(target);
         files::atomic_replace(target / "lien.yaml", LessonStore::dump(lesson()));
         // The archives folder may not exist yet before the first archiving act, and the link
         // needs its parent folder.
         fs::create_directories(archives_);
         fs::create_directory_symlink(target, archives_ / outside_name("suppression-"));
         const fs::path folder =
             archives_ / outside_name(random() % 2 ? "suppression-" : "modification-");
         fs::create_directory(folder);
         fs::create_symlink(target / "lien.yaml", folder / "lien.yaml");
       }},
      {"folder removed",
       [&](std::mt19937& random) {
         // Removes any entry, whether folder, link or unreadable folder, picked with the same
         // sorted order.
         if (const auto folder = any_folder(random)) fs::remove_all(*folder);
       }},
      {"a new run, with what the former runs kept",
       [&](std::mt19937&) { set_archive_index_cache(root_ / "cache"); }},
      {"folder replaced",
       [&](std::mt19937& random) {
         // Only while it may still be filling: a settled folder is never read again.
         const auto folder = any_folder(random);
         if (!folder || settle) return;
         fs::remove_all(*folder);
         fs::create_directory(*folder);
         files::atomic_replace(*folder / ("remplacee-" + std::to_string(random() % 3) + ".yaml"),
                               LessonStore::dump(lesson({{"title", "Remplacée"}})));
       }},
  };

  // Each seed is one history of 45 acts, the answers compared after each. Settled, the
  // listings are trusted soon and half of the checks wait until they are, so that what is kept
  // is really what answers.
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    // The three seeds run one after another on the same fixture, so each later history starts from
    // the files the earlier ones left.
    std::mt19937 random(seed);
    for (int step = 0; step < 45; ++step) {
      // Lessons first, so that there is something to change and delete.
      const std::size_t pick = step < 6 ? 0 : random() % acts.size();
      acts[pick].second(random);
      if (settle && random() % 2 == 0) std::this_thread::sleep_for(60ms);
      // ASSERT stops at the first mismatch. The message names the seed, the step and the act that
      // caused it.
      ASSERT_EQ(kept(), fresh()) << "seed " << seed << ", step " << step << ", after "
                                 << acts[pick].first;
    }
  }
}

// Names the two instances Fresh and Settled after the parameter.
INSTANTIATE_TEST_SUITE_P(Times, RandomHistoryTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Settled" : "Fresh"; });

TEST_F(ArchiveIndexTest, AnUnchangedArchivesFolderIsNotListedAgain) {
  set_archive_index_times(20ms, 40ms);
  std::vector<std::string> slugs;
  for (int i = 0; i < 5; ++i) slugs.push_back(new_lesson("Leçon " + std::to_string(i), ""));
  for (const std::string& slug : slugs) {
    auto [document, revision] = store_->read(slug);
    document["general"]["level"] = "7H";
    store_->save(document, slug, revision, archives_);
  }
  store_->archive_lesson(slugs[0], archives_);
  std::this_thread::sleep_for(60ms);

  // The first query after the sleep may list folders. The counter is read only after it, so the
  // repeated queries that follow must add no listing.
  EXPECT_EQ(history_->deleted_count(), 1U);
  const std::size_t first = archive_index_stats().listings;
  EXPECT_EQ(history_->deleted_count(), 1U);
  EXPECT_EQ(history_->versions(slugs[1]).size(), 1U);
  EXPECT_EQ(archive_index_stats().listings, first);

  // One folder more: it alone is read.
  store_->archive_lesson(slugs[1], archives_);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(history_->deleted_count(), 2U);
  EXPECT_EQ(archive_index_stats().listings, first + 1);
  EXPECT_EQ(history_->versions(slugs[1]).size(), 2U);
  EXPECT_EQ(archive_index_stats().listings, first + 1);
}

TEST_F(ArchiveIndexTest, AnswersStayRightWhenNothingIsKept) {
  // With a bound of 0 nothing may be kept, so stats show 0 bytes while the answers must still
  // match a fresh listing.
  set_archive_index_bound(0);
  const std::string slug = new_lesson("Dictée", "");
  store_->archive_lesson(slug, archives_);
  EXPECT_EQ(history_->deleted_count(), 1U);
  EXPECT_EQ(history_->versions(slug).size(), 1U);
  EXPECT_EQ(archive_index_stats().bytes, 0U);
  EXPECT_EQ(kept(), fresh());
}

TEST_F(ArchiveIndexTest, ANewRunListsOnlyTheFoldersAddedSinceTheLastOne) {
  set_archive_index_times(20ms, 40ms);
  const fs::path cache = root_ / "cache";
  set_archive_index_cache(cache);
  std::vector<std::string> slugs;
  for (int i = 0; i < 6; ++i) slugs.push_back(new_lesson("Leçon " + std::to_string(i), ""));
  for (const std::string& slug : slugs) {
    auto [document, revision] = store_->read(slug);
    document["general"]["level"] = "7H";
    store_->save(document, slug, revision, archives_);
  }
  store_->archive_lesson(slugs[0], archives_);
  store_->archive_lesson(slugs[1], archives_);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(kept(), fresh());  // learnt, and kept for the next run
  // Counts every entry in the archives folder, the number a full relisting should read.
  const auto folders = [&] {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(archives_), {}));
  };
  // Setting the cache again stands for a new run. Returns how many listings one comparison cost.
  const auto listings_of_a_new_run = [&] {
    set_archive_index_cache(cache);
    const std::size_t before = archive_index_stats().listings;
    EXPECT_EQ(kept(), fresh());
    return archive_index_stats().listings - before;
  };

  EXPECT_EQ(listings_of_a_new_run(), 0U);

  // Meanwhile another computer deleted a lesson and a folder went: only the new one is read.
  store_->archive_lesson(slugs[2], archives_);
  // A removed folder needs no listing, so only the new deletion folder is read. The run after it
  // reads nothing.
  fs::remove_all(archives_ / archives_holding(archives_, slugs[3]).front().id);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(listings_of_a_new_run(), 1U);
  EXPECT_EQ(listings_of_a_new_run(), 0U);

  // What was kept does not read: every folder is read again, and kept anew.
  std::ofstream(cache / fs::directory_iterator(cache)->path().filename(), std::ios::app)
      << "modification-20261301-000000-000000\t1\t2\t3\tx\n";
  // After a line is appended to a file of the cache, every folder is listed once more, and the run
  // after that reads nothing.
  EXPECT_EQ(listings_of_a_new_run(), folders());
  EXPECT_EQ(listings_of_a_new_run(), 0U);

  // Another archives folder under the same name (copied back from a backup, one folder holding
  // one lesson more): nothing kept of the former is taken.
  fs::rename(archives_, root_ / "archives-avant");
  fs::copy(root_ / "archives-avant", archives_, fs::copy_options::recursive);
  // The newest folder holding slugs[4] gets one extra lesson, so the copy differs from what was
  // kept under the same name.
  const ArchiveId first = archives_holding(archives_, slugs[4]).front();
  files::atomic_replace(archives_ / first.id / "en-plus.yaml",
                        LessonStore::dump(lesson({{"title", "En plus"}})));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(listings_of_a_new_run(), folders());
}

}  // namespace
}  // namespace velumo::lessons::testing
