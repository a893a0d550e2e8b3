// Power cuts under the real program. Velumo runs in browser mode with its settings folder and
// its data folders inside the crash-simulating file system. Clients save lessons with their
// revisions, create, duplicate and delete lessons and sequences, save the planner settings,
// change the data folder and export PDFs; at a random moment the power is cut (every reply
// that arrives later no longer counts), the program is killed, the file system comes back
// with what a disk would still hold (every other cut also with torn pieces of the unsynced
// writes), and a new program starts on it. After every cut, for everything acknowledged since
// the tree was made: each lesson version answered 200 is a lesson or archived, each deletion
// answered 200 is in the archives, the settings and each export are whole, every lesson file,
// settings file and planner file parses, and every archive file seen before the session is
// still there with the same bytes.
//
// POWER_CUTS sets the number of cuts (default 20; `make torture` runs 1,000), POWER_CUT_SEED
// the seed of the moments and choices. The tree is made afresh every 20 cuts.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/lessons/lesson_store.h"
#include "app/location/data_location.h"
#include "app/planner/settings.h"
#include "lib/yaml/yaml.h"
#include "tests/reliability/crash_fs.h"
#include "tests/reliability/lesson_fixture.h"
#include "tests/support/running_velumo.h"
#include "tests/support/temp_dir.h"

namespace velumo::reliability {
namespace {

using Json = nlohmann::ordered_json;
using support::RunningVelumo;
using support::TempDir;

const fs::path kSchema = fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json";
const std::vector<std::string> kTitles = {"Dictée", "Lecture suivie", "Fractions", "Géographie"};
const std::vector<std::string> kSequences = {"Suite A", "Suite B", "Suite C"};
constexpr int kCutsPerTree = 20;

std::vector<std::string> slugs_in(const fs::path& lessons) {
  std::vector<std::string> slugs;
  std::error_code ec;
  for (fs::directory_iterator it(lessons, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".yaml") && !name.starts_with(".")) {
      slugs.push_back(name.substr(0, name.size() - 5));
    }
  }
  return slugs;
}

std::string sha_of(const fs::path& file) {
  try {
    return crypto::sha256_hex(files::read_file(file));
  } catch (const std::exception&) {
    return "(missing)";
  }
}

// What the clients were told before the cut: checked after this cut and every later one of
// the same tree.
struct Ledger {
  std::mutex mutex;
  bool cut = false;  // set at the moment of the cut; replies that arrive later do not count
  std::set<std::string> versions;                      // lesson revisions answered 200
  std::set<fs::path> archived_lessons;                 // files a deletion answered as archived
  std::map<fs::path, std::size_t> archived_sequences;  // folder → lessons moved into it
  std::map<fs::path, std::string> exports;             // file → SHA-256 of the bytes answered
  std::string data_directory;  // the folder the settings name since the last 200
  std::optional<std::string> data_directory_asked;  // a change asked, not yet answered
  std::map<fs::path, std::string> planner;          // planner file → text answered 200
  std::map<fs::path, std::string> planner_asked;
  std::map<std::string, int> counts;
  std::vector<std::string> faults;

  // Runs `record` unless the power is already gone.
  template <typename Record>
  void acknowledge(const std::string& what, Record&& record) {
    std::lock_guard lock(mutex);
    if (cut) return;
    record();
    ++counts[what];
  }
  bool stopped() {
    std::lock_guard lock(mutex);
    return cut;
  }
  std::string root() {
    std::lock_guard lock(mutex);
    return data_directory;
  }
  void fault(const std::string& what) {
    std::lock_guard lock(mutex);
    if (!cut && faults.size() < 20) faults.push_back(what);
  }
  std::size_t acknowledged() const {
    return versions.size() + archived_lessons.size() + archived_sequences.size() + exports.size() +
           planner.size() + 1;
  }
};

class Session {
 public:
  Session(const RunningVelumo& app, Ledger& ledger)
      : client_("127.0.0.1", app.port()),
        ledger_(ledger),
        headers_{{"Cookie", "velumo_session=" + app.token()},
                 {"Origin", "http://127.0.0.1:" + std::to_string(app.port())}} {
    client_.set_keep_alive(true);
    client_.set_read_timeout(20, 0);
  }

  httplib::Result post(const std::string& path, const Json& body) {
    return client_.Post(path, headers_, body.dump(), "application/json");
  }

 protected:
  httplib::Client client_;
  Ledger& ledger_;
  httplib::Headers headers_;
};

// A page script editing lessons in whatever folder the settings name.
class LessonClient : public Session {
 public:
  LessonClient(const RunningVelumo& app, Ledger& ledger, unsigned seed)
      : Session(app, ledger), random_(seed), seed_(seed) {}

  void run() {
    const lessons::LessonStore store(fs::path(ledger_.root()) / "lessons", kSchema);
    for (unsigned long round = 0; !ledger_.stopped(); ++round) {
      const fs::path lessons = fs::path(ledger_.root()) / "lessons";
      const std::string marker = "client-" + std::to_string(seed_) + "-" + std::to_string(round);
      const auto slugs = slugs_in(lessons);
      const unsigned dice = random_() % 100;
      if (dice < 15 || slugs.size() < 4) {
        create(marker, dice % 2 == 1);
      } else if (dice < 21 && slugs.size() > 8) {
        const std::string slug = slugs[random_() % slugs.size()];
        auto reply = client_.Post("/api/lessons/" + percent_encoded(slug) + "/delete", headers_, "",
                                  "application/json");
        if (reply && reply->status == 200) {
          const fs::path archived = Json::parse(reply->body).at("archived").get<std::string>();
          ledger_.acknowledge("lessons deleted",
                              [&] { ledger_.archived_lessons.insert(archived); });
        }
      } else if (dice < 24 && slugs.size() > 12) {
        const std::string sequence = kSequences[random_() % kSequences.size()];
        auto reply = post("/api/sequences/delete", {{"sequence", sequence}});
        if (reply && reply->status == 200) {
          const Json body = Json::parse(reply->body);
          const fs::path folder = body.at("archived").get<std::string>();
          const std::size_t count = body.at("count").get<std::size_t>();
          ledger_.acknowledge("sequences deleted",
                              [&] { ledger_.archived_sequences[folder] = count; });
        }
      } else if (!slugs.empty()) {
        save(store, lessons / (slugs[random_() % slugs.size()] + ".yaml"), marker);
      }
    }
  }

 private:
  void create(const std::string& marker, bool duplicate) {
    Json lesson = make_lesson(kTitles[random_() % kTitles.size()], marker, random_() % 12000);
    lesson["general"]["sequence"] = kSequences[random_() % kSequences.size()];
    auto reply = post(duplicate ? "/api/lessons/duplicate" : "/api/lessons", {{"lesson", lesson}});
    if (!reply || reply->status != 200) return;
    const std::string revision = Json::parse(reply->body).at("revision").get<std::string>();
    ledger_.acknowledge(duplicate ? "lessons duplicated" : "lessons created",
                        [&] { ledger_.versions.insert(revision); });
  }

  // Opens a lesson as the editor does, changes it and saves it with the revision it read.
  void save(const lessons::LessonStore& store, const fs::path& file, const std::string& marker) {
    std::string bytes;
    Json lesson;
    try {
      bytes = files::read_file(file);
      lesson = yaml::load(bytes);
      store.validate(lesson);
    } catch (const std::exception&) {
      return;  // moved away meanwhile, or the power is going
    }
    lesson["launch"]["objective"] = marker;
    const std::string slug = file.stem().string();
    auto reply =
        post("/api/lessons",
             {{"lesson", lesson}, {"slug", slug}, {"revision", crypto::sha256_hex(bytes)}});
    if (!reply || reply->status != 200) return;
    const std::string revision = Json::parse(reply->body).at("revision").get<std::string>();
    ledger_.acknowledge("lessons saved", [&] { ledger_.versions.insert(revision); });
  }

  std::mt19937 random_;
  unsigned seed_;
};

// The settings page and the export buttons: changes the data folder, saves the planner
// settings, exports PDFs. One at a time, so that the folder each write went to is known.
class SettingsClient : public Session {
 public:
  SettingsClient(const RunningVelumo& app, Ledger& ledger, const fs::path& mount, unsigned seed)
      : Session(app, ledger), mount_(mount), random_(seed) {}

  void run() {
    for (unsigned long round = 0; !ledger_.stopped(); ++round) {
      const unsigned dice = random_() % 100;
      if (dice < 15) {
        change_folder();
      } else if (dice < 55) {
        save_planner();
      } else {
        export_pdf(round);
      }
    }
  }

 private:
  void change_folder() {
    const std::string folder = (mount_ / ("data-" + std::to_string(1 + random_() % 4))).string();
    {
      std::lock_guard lock(ledger_.mutex);
      if (ledger_.cut || folder == ledger_.data_directory) return;
      ledger_.data_directory_asked = folder;
    }
    auto reply = post("/settings/change-data-directory", {{"path", folder}});
    if (!reply || reply->status != 200) return;
    const Json body = Json::parse(reply->body);
    if (body.value("ok", false) != true) return;
    ledger_.acknowledge("data folder changes", [&] {
      ledger_.data_directory = body.at("path").get<std::string>();
      ledger_.data_directory_asked.reset();
    });
  }

  void save_planner() {
    const planner::PlannerSettings settings{static_cast<int>(random_() % 11),
                                            static_cast<int>(1 + random_() % 10),
                                            random_() % 2 == 0, random_() % 2 == 0 ? "vd" : "fr"};
    const fs::path file = fs::path(ledger_.root()) / "semainier.json";
    const std::string text = planner::settings_file_text(settings);
    {
      std::lock_guard lock(ledger_.mutex);
      if (ledger_.cut) return;
      ledger_.planner_asked[file] = text;
    }
    auto reply =
        post("/api/planner/settings", {{"morning", settings.morning},
                                       {"afternoon", settings.afternoon},
                                       {"wednesday_afternoon", settings.wednesday_afternoon},
                                       {"canton", settings.canton}});
    if (!reply || reply->status != 200) return;
    ledger_.acknowledge("planner settings saved", [&] {
      ledger_.planner[file] = text;
      ledger_.planner_asked.erase(file);
    });
  }

  void export_pdf(unsigned long round) {
    const fs::path exports = fs::path(ledger_.root()) / "exports";
    const Json lesson = make_lesson("Export " + std::to_string(round), "export", random_() % 4000);
    auto reply = client_.Post("/pdf", headers_, lesson.dump(), "application/json");
    if (!reply || reply->status != 200) return;
    const std::string disposition = reply->get_header_value("Content-Disposition");
    const auto start = disposition.find("filename=\"");
    if (start == std::string::npos) {
      ledger_.fault("an export answered without a file name: " + disposition);
      return;
    }
    const auto end = disposition.find('"', start + 10);
    const fs::path file = exports / disposition.substr(start + 10, end - start - 10);
    const std::string sha = crypto::sha256_hex(reply->body);
    ledger_.acknowledge("exports", [&] { ledger_.exports[file] = sha; });
  }

  fs::path mount_;
  std::mt19937 random_;
};

// path → SHA-256 of every file under every "archives" folder of the tree.
std::map<fs::path, std::string> archive_files(const fs::path& mount) {
  std::map<fs::path, std::string> found;
  for (const auto& root : fs::directory_iterator(mount)) {
    for (const fs::path& file : files_under(root.path() / "archives", "")) {
      if (!file.filename().string().ends_with(".tmp")) found[file] = sha_of(file);
    }
  }
  return found;
}

// Everything the ledger holds must have survived the cut. Returns the faults.
std::vector<std::string> check_after_cut(const fs::path& mount, Ledger& ledger,
                                         const std::map<fs::path, std::string>& archives_before) {
  std::vector<std::string> faults;
  const lessons::LessonStore store(mount / "lessons", kSchema);
  std::set<std::string> revisions;
  for (const fs::path& file : files_under(mount, ".yaml")) {
    const std::string bytes = files::read_file(file);
    revisions.insert(crypto::sha256_hex(bytes));
    try {
      store.validate(yaml::load(bytes));
    } catch (const std::exception& error) {
      faults.push_back(file.string() + " does not read as a lesson: " + error.what());
    }
  }
  for (const fs::path& file : files_under(mount, ".json")) {
    try {
      if (!Json::parse(files::read_file(file)).is_object()) throw std::runtime_error("no object");
    } catch (const std::exception& error) {
      faults.push_back(file.string() + " does not parse: " + error.what());
    }
  }

  std::lock_guard lock(ledger.mutex);
  std::size_t lost = 0;
  for (const std::string& revision : ledger.versions) lost += revisions.contains(revision) ? 0 : 1;
  if (lost > 0) {
    faults.push_back(std::to_string(lost) +
                     " lesson versions answered 200 are neither a lesson "
                     "nor archived");
  }
  for (const fs::path& file : ledger.archived_lessons) {
    if (!fs::is_regular_file(file))
      faults.push_back("a deletion answered 200 is not archived: " + file.string());
  }
  for (const auto& [folder, count] : ledger.archived_sequences) {
    if (files_under(folder, ".yaml").size() != count) {
      faults.push_back("a sequence deletion answered 200 is not archived whole: " +
                       folder.string());
    }
  }
  for (const auto& [file, sha] : ledger.exports) {
    if (sha_of(file) != sha)
      faults.push_back("an export answered 200 is not whole: " + file.string());
  }
  for (const auto& [file, text] : ledger.planner) {
    std::string bytes;
    try {
      bytes = files::read_file(file);
    } catch (const std::exception&) {
      bytes = "(missing)";
    }
    const auto asked = ledger.planner_asked.find(file);
    if (bytes != text && (asked == ledger.planner_asked.end() || bytes != asked->second)) {
      faults.push_back("planner settings answered 200 are not in " + file.string() + ": " + bytes);
    }
    ledger.planner[file] = bytes;  // what is there now is what the next cut must keep
  }
  std::string named = "(unreadable)";
  try {
    named = Json::parse(files::read_file(mount / "settings" / "settings.json"))
                .at("data_directory")
                .get<std::string>();
  } catch (const std::exception&) {
  }
  if (named != ledger.data_directory && named != ledger.data_directory_asked.value_or("")) {
    faults.push_back("the settings name " + named + ", not the data folder answered 200 (" +
                     ledger.data_directory + ")");
  } else {
    ledger.data_directory = named;
  }
  ledger.data_directory_asked.reset();
  ledger.planner_asked.clear();

  for (const auto& [file, sha] : archives_before) {
    if (sha_of(file) != sha)
      faults.push_back("an archive file is gone or changed: " + file.string());
  }
  return faults;
}

// A fresh tree in `backing`: the settings name data-1 (as seen through `mount`), which holds
// a few lessons.
void make_tree(const fs::path& backing, const fs::path& mount) {
  fs::create_directories(backing / "settings");
  files::atomic_replace(backing / "settings" / "settings.json",
                        Json{{"data_directory", (mount / "data-1").string()}}.dump(2));
  for (const char* folder : {"lessons", "exports", "archives"}) {
    fs::create_directories(backing / "data-1" / folder);
  }
  for (int i = 0; i < 6; ++i) {
    Json lesson = make_lesson(kTitles[i % kTitles.size()], "start-" + std::to_string(i));
    lesson["general"]["sequence"] = kSequences[i % kSequences.size()];
    files::create_exclusive(
        backing / "data-1" / "lessons" / ("depart-" + std::to_string(i) + ".yaml"),
        lessons::LessonStore::dump(lesson));
  }
}

TEST(PowerCut, NothingAcknowledgedIsLostOrTorn) {
  const int cuts = setting("POWER_CUTS", 20);
  const unsigned seed = static_cast<unsigned>(setting("POWER_CUT_SEED", 2026));
  std::mt19937 random(seed);
  const TempDir mount_dir("velumo-powercut-mount-");
  const fs::path& mount = mount_dir.path();

  std::map<std::string, int> totals;
  std::size_t checked = 0;
  std::size_t forgotten_entries = 0;
  std::size_t rolled_back = 0;
  std::size_t torn_pieces = 0;
  int done = 0;
  const auto started = std::chrono::steady_clock::now();
  while (done < cuts && !::testing::Test::HasFailure()) {
    TempDir backing_dir("velumo-powercut-backing-");
    const fs::path& backing = backing_dir.path();
    make_tree(backing, mount);
    std::optional<CrashFs> crash_fs;
    try {
      crash_fs.emplace(backing, mount);
    } catch (const CrashFs::Unavailable& unavailable) {
      GTEST_SKIP() << unavailable.what();
    }
    Ledger ledger;
    ledger.data_directory = (mount / "data-1").string();
    for (int in_tree = 0; in_tree < kCutsPerTree && done < cuts; ++in_tree, ++done) {
      const auto archives_before = archive_files(mount);
      const unsigned session_seed = static_cast<unsigned>(random());
      {
        std::lock_guard lock(ledger.mutex);
        ledger.cut = false;
      }
      std::optional<RunningVelumo> app;
      try {
        app.emplace(RunningVelumo::Options{.settings_dir = mount / "settings"});
      } catch (const std::exception& error) {
        ADD_FAILURE() << "cut " << done << ": Velumo does not start again: " << error.what();
        break;
      }
      std::vector<std::thread> clients;
      clients.emplace_back([&] { LessonClient(*app, ledger, session_seed + 1).run(); });
      clients.emplace_back([&] { LessonClient(*app, ledger, session_seed + 2).run(); });
      clients.emplace_back([&] { SettingsClient(*app, ledger, mount, session_seed + 3).run(); });

      std::this_thread::sleep_for(std::chrono::milliseconds(30 + random() % 470));
      {
        std::lock_guard lock(ledger.mutex);
        ledger.cut = true;
      }
      crash_fs->cut_power();
      app->kill();
      for (auto& client : clients) client.join();
      app.reset();
      const bool torn = done % 2 == 1;
      const CrashFs::Survivors survivors =
          crash_fs->power_on(torn ? std::optional<std::uint32_t>(random()) : std::nullopt);
      forgotten_entries += survivors.forgotten_entries;
      rolled_back += survivors.rolled_back;
      torn_pieces += survivors.torn_pieces;

      for (const std::string& fault : check_after_cut(mount, ledger, archives_before)) {
        ADD_FAILURE() << "cut " << done << " (POWER_CUT_SEED=" << seed
                      << (torn ? ", torn writes" : "") << "): " << fault;
      }
      for (const std::string& fault : ledger.faults) ADD_FAILURE() << fault;
      ledger.faults.clear();
      checked += ledger.acknowledged();
      if (::testing::Test::HasFailure()) break;
    }
    for (const auto& [what, count] : ledger.counts) totals[what] += count;
    crash_fs.reset();
    if (::testing::Test::HasFailure()) backing_dir.keep();  // the tree the failing cut left
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d power cuts in %.0f s (seed %u): acknowledged writes checked %zu; ", done, seconds,
              seed, checked);
  for (const auto& [what, count] : totals) std::printf("%s %d, ", what.c_str(), count);
  std::printf("names forgotten %zu, files rolled back %zu, torn pieces kept %zu\n",
              forgotten_entries, rolled_back, torn_pieces);
  EXPECT_EQ(done, cuts);
  EXPECT_GT(totals["lessons saved"], 0);
}

// Each writing act alone on a tree, the power cut the moment it returns: what it acknowledged
// is there afterwards. The random cuts above found the faults these cases keep fixed.
struct ActCase {
  const char* name;
  // Runs the act on the tree mounted at `mount` (data folder "data-1", settings "settings");
  // returns the check to run once the power is back.
  std::function<std::function<void()>(const fs::path& mount)> act;
};

TEST(PowerCut, EachActSurvivesACutRightAfterIt) {
  const lessons::Lesson replacement = make_lesson("Dictée", "replaced");
  const std::vector<ActCase> cases = {
      {"a save keeps the version it replaces in a new archive folder",
       [&](const fs::path& mount) -> std::function<void()> {
         const lessons::LessonStore store(mount / "data-1" / "lessons", kSchema);
         const fs::path file = mount / "data-1" / "lessons" / "depart-0.yaml";
         const std::string before = crypto::sha256_hex(files::read_file(file));
         const auto [slug, after] =
             store.save(replacement, "depart-0", before, mount / "data-1" / "archives");
         return [=, after = after] {
           EXPECT_EQ(sha_of(file), after);
           EXPECT_TRUE(revisions_under(mount / "data-1" / "archives").contains(before));
         };
       }},
      {"a deleted lesson is in the archives",
       [&](const fs::path& mount) -> std::function<void()> {
         const lessons::LessonStore store(mount / "data-1" / "lessons", kSchema);
         const fs::path archived = store.archive_lesson("depart-1", mount / "data-1" / "archives");
         return [=] {
           EXPECT_TRUE(fs::is_regular_file(archived));
           EXPECT_FALSE(fs::exists(mount / "data-1" / "lessons" / "depart-1.yaml"));
         };
       }},
      {"a deleted sequence is in the archives",
       [&](const fs::path& mount) -> std::function<void()> {
         const lessons::LessonStore store(mount / "data-1" / "lessons", kSchema);
         const auto [folder, count] =
             store.archive_sequence(kSequences[0], mount / "data-1" / "archives");
         return [folder = folder, count = count] {
           EXPECT_EQ(files_under(folder, ".yaml").size(), count);
         };
       }},
      {"a new data folder exists with its sub-folders, and a lesson saved in it stays",
       [&](const fs::path& mount) -> std::function<void()> {
         location::DataLocation location(mount / "settings");
         const fs::path root = location.select(mount / "nouveau" / "dossier");
         const lessons::LessonStore store(root / "lessons", kSchema);
         const auto [slug, revision] =
             store.save(replacement, std::nullopt, std::nullopt, std::nullopt);
         return [=, slug = slug, revision = revision] {
           EXPECT_EQ(location::DataLocation(mount / "settings").root(), root);
           for (const char* folder : {"lessons", "exports", "archives"}) {
             EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
           }
           EXPECT_EQ(sha_of(root / "lessons" / (slug + ".yaml")), revision);
         };
       }},
      {"an export is whole",
       [&](const fs::path& mount) -> std::function<void()> {
         const std::string bytes(10000, 'p');
         const fs::path file =
             files::create_unique(mount / "data-1" / "exports", "dictee", ".pdf", bytes);
         return [=] { EXPECT_EQ(sha_of(file), crypto::sha256_hex(bytes)); };
       }},
  };
  for (const ActCase& test : cases) {
    SCOPED_TRACE(test.name);
    const TempDir mount_dir("velumo-powercut-mount-");
    const TempDir backing("velumo-powercut-backing-");
    const fs::path& mount = mount_dir.path();
    make_tree(backing.path(), mount);
    std::optional<CrashFs> crash_fs;
    try {
      crash_fs.emplace(backing.path(), mount);
    } catch (const CrashFs::Unavailable& unavailable) {
      GTEST_SKIP() << unavailable.what();
    }
    const std::function<void()> check = test.act(mount);
    crash_fs->cut_power();
    crash_fs->power_on();
    check();
    crash_fs.reset();
  }
}

}  // namespace
}  // namespace velumo::reliability
