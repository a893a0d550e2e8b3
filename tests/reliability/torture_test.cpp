// Two Velumo processes in browser mode serve the same data folder while a third writer edits,
// renames and creates lesson files directly, as a sync client would. Several clients save,
// duplicate, archive and list through both servers at once for a bounded time. Afterwards:
// every lesson file reads back as a lesson, every version acknowledged with 200 is on disk
// (as a lesson or in the archives), no version refused with 409 is, no ".tmp" file is left
// in the lessons folder, and the archives only ever grew.
//
// VELUMO_TORTURE_SECONDS sets the duration (default 12); `make torture` runs a long one.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/lessons/lesson_store.h"
#include "lib/yaml/yaml.h"
#include "tests/reliability/lesson_fixture.h"
#include "tests/support/running_velumo.h"
#include "tests/support/temp_dir.h"

namespace velumo::reliability {
namespace {

using Json = nlohmann::ordered_json;
using support::RunningVelumo;

const fs::path kSchema = fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json";
const std::vector<std::string> kTitles = {"Dictée", "Lecture suivie", "Fractions", "Géographie"};

// The slugs of the lesson files on disk right now.
std::vector<std::string> slugs_on_disk(const fs::path& lessons) {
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

// What the clients saw, merged at the end.
struct Outcomes {
  std::mutex mutex;
  std::set<std::string> acknowledged;  // revisions answered 200
  std::set<std::string> refused;       // revisions of bodies answered 409
  std::set<std::string> superseded;    // versions the sync writer knowingly replaced
  std::map<std::string, int> counts;
  std::vector<std::string> faults;

  void count(const std::string& what) {
    std::lock_guard lock(mutex);
    ++counts[what];
  }
  void fault(const std::string& what) {
    std::lock_guard lock(mutex);
    if (faults.size() < 20) faults.push_back(what);
  }
};

// A page script of one window: saves with the revision it last saw, sometimes a stale one,
// creates, duplicates, deletes and lists.
void client_rounds(const RunningVelumo& app, const fs::path& lessons, unsigned seed,
                   std::chrono::steady_clock::time_point until, Outcomes& out) {
  httplib::Client client("127.0.0.1", app.port());
  client.set_keep_alive(true);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(60, 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(app.port());
  const httplib::Headers headers = {{"Cookie", "velumo_session=" + app.token()},
                                    {"Origin", origin}};
  std::mt19937 random(seed);
  const lessons::LessonStore store(lessons, kSchema);

  for (unsigned long round = 0; std::chrono::steady_clock::now() < until; ++round) {
    const std::string marker = "client-" + std::to_string(seed) + "-" + std::to_string(round);
    const unsigned dice = random() % 100;
    const auto slugs = slugs_on_disk(lessons);

    if ((dice < 15 && slugs.size() < 40) || slugs.empty()) {
      const bool duplicate = dice % 2 == 1 && !slugs.empty();
      Json lesson = make_lesson(kTitles[random() % kTitles.size()], marker, random() % 20000);
      const std::string path = duplicate ? "/api/lessons/duplicate" : "/api/lessons";
      auto reply = client.Post(path, headers, Json{{"lesson", lesson}}.dump(), "application/json");
      if (!reply || reply->status != 200) {
        out.fault(path + " answered " + (reply ? std::to_string(reply->status) : "nothing"));
        continue;
      }
      const Json body = Json::parse(reply->body);
      std::lock_guard lock(out.mutex);
      out.acknowledged.insert(body.at("revision").get<std::string>());
      ++out.counts[duplicate ? "duplicated" : "created"];
    } else if (dice < 20) {
      if (slugs.size() < 8) continue;
      const std::string slug = slugs[random() % slugs.size()];
      auto reply = client.Post("/api/lessons/" + percent_encoded(slug) + "/delete", headers, "",
                               "application/json");
      if (!reply || (reply->status != 200 && reply->status != 404)) {
        out.fault("delete answered " + (reply ? std::to_string(reply->status) : "nothing"));
      } else {
        out.count(reply->status == 200 ? "archived" : "archive of a vanished lesson");
      }
    } else if (dice < 30) {
      auto reply = client.Get("/", headers);
      if (!reply || reply->status != 200) {
        out.fault("the list answered " + (reply ? std::to_string(reply->status) : "nothing"));
      } else {
        out.count("listed");
      }
    } else {
      // Open a lesson as the editor does (read it and its revision), change it, save it.
      const std::string slug = slugs[random() % slugs.size()];
      std::string bytes;
      try {
        bytes = files::read_file(lessons / (slug + ".yaml"));
      } catch (const std::exception&) {
        continue;  // moved away in the meantime
      }
      Json lesson;
      try {
        lesson = yaml::load(bytes);
        store.validate(lesson);
      } catch (const std::exception& error) {
        out.fault("read a lesson that does not parse: " + slug + ": " + error.what());
        continue;
      }
      std::string revision = crypto::sha256_hex(bytes);
      if (random() % 5 == 0) revision = std::string(64, 'a');  // a long-stale editor
      lesson["launch"]["objective"] = marker;
      const std::string sent = crypto::sha256_hex(lessons::LessonStore::dump(lesson));
      const Json request = {{"lesson", lesson}, {"slug", slug}, {"revision", revision}};
      // A think time between opening and saving lets the other writers move the file.
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
      auto reply = client.Post("/api/lessons", headers, request.dump(), "application/json");
      if (!reply) {
        out.fault("a save got no answer");
        continue;
      }
      std::lock_guard lock(out.mutex);
      if (reply->status == 200) {
        const std::string got = Json::parse(reply->body).at("revision").get<std::string>();
        if (got != sent && out.faults.size() < 20) {
          out.faults.push_back("a save answered a revision other than its bytes'");
        }
        out.acknowledged.insert(got);
        ++out.counts["saved"];
      } else if (reply->status == 409) {
        const Json body = Json::parse(reply->body);
        if (body.value("conflict", false) != true && out.faults.size() < 20) {
          out.faults.push_back("a 409 without conflict: " + reply->body);
        }
        out.refused.insert(sent);
        ++out.counts["refused with 409"];
      } else if (out.faults.size() < 20) {
        out.faults.push_back("a save answered " + std::to_string(reply->status) + ": " +
                             reply->body);
      }
    }
  }
}

// A sync client: replaces files with versions from "another machine", renames files, and
// adds new ones. It never destroys a version it did not expect: the replacement is an atomic
// exchange, and a version found in place of the one it had read is kept as a conflict copy.
void sync_writer_rounds(const fs::path& lessons, std::chrono::steady_clock::time_point until,
                        Outcomes& out) {
  std::mt19937 random(4242);
  for (unsigned long round = 0; std::chrono::steady_clock::now() < until; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 30));
    const auto slugs = slugs_on_disk(lessons);
    if (slugs.empty()) continue;
    const std::string slug = slugs[random() % slugs.size()];
    const fs::path file = lessons / (slug + ".yaml");
    const std::string tag = "sync-" + std::to_string(round);
    const unsigned dice = random() % 10;

    if (dice < 6) {
      std::string before;
      try {
        before = files::read_file(file);
      } catch (const std::exception&) {
        continue;
      }
      Json lesson = yaml::load(before);
      lesson["launch"]["objective"] = tag;
      const fs::path temporary = lessons / ("." + tag + ".tmp");
      files::create_exclusive(temporary, lessons::LessonStore::dump(lesson));
      if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_EXCHANGE) != 0) {
        fs::remove(temporary);
        continue;
      }
      if (files::read_file(temporary) == before) {
        // The other machine's edit was made on this very version: replacing it is the sync
        // client's doing, not a loss by the servers.
        fs::remove(temporary);
        std::lock_guard lock(out.mutex);
        out.superseded.insert(crypto::sha256_hex(before));
        ++out.counts["sync: replaced"];
      } else {
        const fs::path copy = lessons / (slug + "-conflit-" + std::to_string(round) + ".yaml");
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) !=
            0) {
          out.fault("the sync writer could not keep a conflict copy");
        }
        out.count("sync: conflict copies");
      }
    } else if (dice < 8) {
      std::size_t cut = std::min<std::size_t>(slug.size(), 40);
      while (cut < slug.size() && (static_cast<unsigned char>(slug[cut]) & 0xC0) == 0x80) --cut;
      const fs::path moved = lessons / (slug.substr(0, cut) + "-" + tag + ".yaml");
      if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) == 0) {
        out.count("sync: renamed");
      }
    } else if (slugs.size() < 40) {
      const Json lesson = make_lesson("Venue d’ailleurs", tag);
      if (files::create_exclusive(lessons / (tag + ".yaml"), lessons::LessonStore::dump(lesson))) {
        out.count("sync: created");
      }
    }
  }
}

void run_sync_writer(const fs::path& lessons, std::chrono::steady_clock::time_point until,
                     Outcomes& out) {
  try {
    sync_writer_rounds(lessons, until, out);
  } catch (const std::exception& error) {
    out.fault(std::string("the sync writer failed: ") + error.what());
  }
}

void run_client(const RunningVelumo& app, const fs::path& lessons, unsigned seed,
                std::chrono::steady_clock::time_point until, Outcomes& out) {
  try {
    client_rounds(app, lessons, seed, until, out);
  } catch (const std::exception& error) {
    out.fault(std::string("a client failed: ") + error.what());
  }
}

// path → revision of every file under the archives.
std::map<std::string, std::string> archive_snapshot(const fs::path& archives) {
  std::map<std::string, std::string> snapshot;
  std::error_code ec;
  if (!fs::exists(archives, ec)) return snapshot;
  for (fs::recursive_directory_iterator it(archives, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && !it->path().filename().string().ends_with(".tmp")) {
      snapshot[it->path().string()] = crypto::sha256_hex(files::read_file(it->path()));
    }
  }
  return snapshot;
}

TEST(Torture, TwoServersAndASyncClientLoseNothing) {
  const int seconds = setting("VELUMO_TORTURE_SECONDS", 12);
  support::TempDir data_dir("velumo-torture-");
  const fs::path& data = data_dir.path();
  const fs::path lessons = data / "lessons";
  const fs::path archives = data / "archives";
  Outcomes out;
  {
    RunningVelumo first({.data_dir = data});
    RunningVelumo second({.data_dir = data});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);

    std::atomic<bool> running = true;
    std::vector<std::string> shrunk;
    std::thread watcher([&] {
      // The archives may only grow: every file once seen stays, with the same bytes.
      auto previous = archive_snapshot(archives);
      while (running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto current = archive_snapshot(archives);
        for (const auto& [path, revision] : previous) {
          auto found = current.find(path);
          if (found == current.end() || found->second != revision) shrunk.push_back(path);
        }
        previous = std::move(current);
      }
    });

    std::vector<std::thread> clients;
    for (unsigned i = 0; i < 4; ++i) {
      clients.emplace_back(run_client, std::cref(i % 2 == 0 ? first : second), lessons, i + 1,
                           until, std::ref(out));
    }
    std::thread sync(run_sync_writer, lessons, until, std::ref(out));
    for (auto& client : clients) client.join();
    sync.join();
    running = false;
    watcher.join();
    EXPECT_TRUE(shrunk.empty()) << "archive files vanished or changed, e.g. " << shrunk.front();

    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(second.stop(), 0);
  }

  for (const std::string& fault : out.faults) ADD_FAILURE() << fault;

  const lessons::LessonStore store(lessons, kSchema);
  const auto lesson_files = files_under(lessons, ".yaml");
  for (const fs::path& file : lesson_files) {
    try {
      store.validate(yaml::load(files::read_file(file)));
    } catch (const std::exception& error) {
      ADD_FAILURE() << file << " does not read back as a lesson: " << error.what();
    }
  }
  std::set<std::string> on_disk = revisions_under(lessons);
  const std::set<std::string> archived = revisions_under(archives);
  on_disk.insert(archived.begin(), archived.end());
  std::size_t lost = 0;
  for (const std::string& revision : out.acknowledged) {
    lost += on_disk.contains(revision) || out.superseded.contains(revision) ? 0 : 1;
  }
  EXPECT_EQ(lost, 0u) << "versions answered 200 that are neither a lesson nor archived";
  std::size_t written_anyway = 0;
  for (const std::string& revision : out.refused) written_anyway += on_disk.contains(revision);
  EXPECT_EQ(written_anyway, 0u) << "versions answered 409 that reached the disk";
  EXPECT_TRUE(files_under(lessons, ".tmp").empty()) << "temporary files left in the lessons folder";

  std::printf("%d s: ", seconds);
  for (const auto& [what, count] : out.counts) std::printf("%s %d, ", what.c_str(), count);
  std::printf("lesson files %zu, archived files %zu\n", lesson_files.size(),
              files_under(archives, ".yaml").size());
  EXPECT_GT(out.counts["saved"], 0);
  EXPECT_GT(out.counts["refused with 409"], 0);

  if (::testing::Test::HasFailure()) data_dir.keep();  // what the servers and writers left
}

}  // namespace
}  // namespace velumo::reliability
