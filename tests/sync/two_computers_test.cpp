// Two computers sharing one data folder through a real sync engine: two Syncthing instances on
// the loopback, each syncing the data folder of its own Velumo. Both Velumos change the same
// lesson while the link is down; once it is back, each lists the conflict copy that the engine
// made, and resolving it on one side leaves, on both, one lesson holding both changes, no
// conflict, and every version in the archives.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/yaml/yaml.h"
#include "tests/support/lessons.h"
#include "tests/support/running_velumo.h"
#include "tests/support/temp_dir.h"
#include "tests/sync/syncthing.h"

namespace velumo::sync_testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using support::RunningVelumo;

struct Reply {
  int status = 0;
  Json body;
};

std::string percent_encoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Every file of a data folder that the teacher's data is made of, by path below the folder,
// with the SHA-256 of its bytes. The engine's own files are left out.
std::map<std::string, std::string> data_files(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == ".stfolder" || name == ".stversions") {
      it.disable_recursion_pending();
      continue;
    }
    if (name.starts_with(".syncthing.") || name.starts_with("~syncthing~")) continue;
    if (!it->is_regular_file()) continue;
    try {
      found[fs::relative(it->path(), folder).string()] =
          crypto::sha256_hex(files::read_file(it->path()));
    } catch (const std::exception&) {
      found[fs::relative(it->path(), folder).string()] = "(unreadable)";
    }
  }
  return found;
}

// One computer: a data folder, the Velumo that uses it, and the Syncthing that syncs it.
class Computer {
 public:
  Computer(const fs::path& program, const fs::path& root, const std::string& name)
      : data_(root / ("donnees-" + name)), syncthing_(program, root / ("syncthing-" + name), name) {
    fs::create_directories(data_ / "lessons");
    fs::create_directories(data_ / "archives");
  }

  void start_velumo() { velumo_ = std::make_unique<RunningVelumo>(RunningVelumo::Options{data_}); }

  Reply get(const std::string& target) const { return send("GET", target, Json()); }
  Reply post(const std::string& target, const Json& body) const {
    return send("POST", target, body);
  }

  const fs::path& data() const { return data_; }
  Syncthing& syncthing() { return syncthing_; }

 private:
  Reply send(const std::string& method, const std::string& target, const Json& body) const {
    httplib::Client client("127.0.0.1", velumo_->port());
    client.set_read_timeout(20, 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(velumo_->port());
    const httplib::Headers headers = {{"Cookie", "velumo_session=" + velumo_->token()},
                                      {"Origin", origin}};
    auto reply = method == "GET" ? client.Get(target, headers)
                                 : client.Post(target, headers, body.dump(), "application/json");
    if (!reply) throw std::runtime_error(method + " " + target + ": no reply");
    Reply out{reply->status, Json()};
    if (reply->get_header_value("Content-Type").starts_with("application/json")) {
      out.body = Json::parse(reply->body);
    }
    return out;
  }

  fs::path data_;
  Syncthing syncthing_;
  std::unique_ptr<RunningVelumo> velumo_;
};

class TwoComputers : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = find_program("syncthing");
    if (!program) {
      GTEST_SKIP() << "syncthing n’est pas installé (scripts/install-deps l’installe) : "
                      "le test de synchronisation est sauté.";
    }
    a_ = std::make_unique<Computer>(*program, root_.path(), "ecole");
    b_ = std::make_unique<Computer>(*program, root_.path(), "maison");
    a_->syncthing().start(a_->data(), {&b_->syncthing()});
    b_->syncthing().start(b_->data(), {&a_->syncthing()});
    a_->start_velumo();
    b_->start_velumo();
  }

  void TearDown() override {
    // The programs go before their folders do.
    a_.reset();
    b_.reset();
  }

  // Scans both sides until both folders hold the same files and each engine says it is done;
  // fails the test after `limit`.
  void wait_in_sync(std::chrono::seconds limit = std::chrono::seconds(40)) {
    const auto started = std::chrono::steady_clock::now();
    std::map<std::string, std::string> left;
    std::map<std::string, std::string> right;
    while (std::chrono::steady_clock::now() - started < limit) {
      Syncthing& x = a_->syncthing();
      Syncthing& y = b_->syncthing();
      x.scan();
      y.scan();
      left = data_files(a_->data());
      right = data_files(b_->data());
      if (left == right && x.connected(y) && y.connected(x) && idle(x) && idle(y) &&
          x.completion(y) == 100 && y.completion(x) == 100 && data_files(a_->data()) == left &&
          data_files(b_->data()) == right) {
        sync_time_ += std::chrono::steady_clock::now() - started;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string differences;
    for (const auto& [name, digest] : left) {
      if (right.count(name) == 0 || right.at(name) != digest) differences += "\n  école : " + name;
    }
    for (const auto& [name, digest] : right) {
      if (left.count(name) == 0 || left.at(name) != digest) differences += "\n  maison : " + name;
    }
    FAIL() << "no sync within " << limit.count() << " s; differing files:" << differences
           << "\nschool engine log:\n"
           << a_->syncthing().log_tail();
  }

  static bool idle(Syncthing& engine) {
    const auto status = engine.folder_status();
    return status.value("state", "") == "idle" && status.value("needTotalItems", -1) == 0;
  }

  // Saves `lesson` on `computer` at `revision` and returns the new revision.
  static std::string save(const Computer& computer, const Json& lesson, const std::string& slug,
                          const std::string& revision) {
    const Reply reply =
        computer.post("/api/lessons", {{"lesson", lesson}, {"slug", slug}, {"revision", revision}});
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body.value("revision", "");
  }

  static Json read_lesson(const Computer& computer, const std::string& slug) {
    return yaml::load(files::read_file(computer.data() / "lessons" / (slug + ".yaml")));
  }

  static std::vector<std::string> lesson_names(const Computer& computer) {
    std::vector<std::string> names;
    for (const auto& [name, digest] : data_files(computer.data())) {
      if (name.starts_with("lessons/")) names.push_back(name.substr(8));
    }
    return names;
  }

  // The digests of every file below "archives".
  static std::multiset<std::string> archived_digests(const Computer& computer) {
    std::multiset<std::string> digests;
    for (const auto& [name, digest] : data_files(computer.data())) {
      if (name.starts_with("archives/")) digests.insert(digest);
    }
    return digests;
  }

  const support::TempDir root_{"velumo-sync-test-"};
  std::unique_ptr<Computer> a_;
  std::unique_ptr<Computer> b_;
  std::chrono::steady_clock::duration sync_time_{};
};

Json changed(Json lesson, const std::string& section, const std::string& key,
             const std::string& value) {
  lesson[section][key] = value;
  return lesson;
}

TEST_F(TwoComputers, BothChangeALessonOfflineThenOneMergeReachesBoth) {
  const auto test_started = std::chrono::steady_clock::now();
  const Json original = support::lesson({{"title", "Chant de Noël"},
                                         {"sequence", "Chorale"},
                                         {"subject", "Musique"},
                                         {"lesson_number", "1"},
                                         {"level", "5H"}});
  const Reply created = a_->post("/api/lessons", {{"lesson", original}});
  ASSERT_EQ(created.status, 200) << created.body.dump();
  const std::string slug = created.body["slug"];
  const std::string base_revision = created.body["revision"];
  ASSERT_NO_FATAL_FAILURE(wait_in_sync());
  ASSERT_EQ(b_->get("/api/lessons/" + percent_encoded(slug) + "/revision").body["revision"],
            base_revision);

  // Offline: each computer changes its own field, then both change the same one.
  a_->syncthing().pause(b_->syncthing());
  b_->syncthing().pause(a_->syncthing());
  const Json school_1 = changed(original, "launch", "objective", "Chanter à deux voix.");
  const Json home_1 = changed(original, "summary", "closing", "On chante pour la classe voisine.");
  const std::string school_1_revision = save(*a_, school_1, slug, base_revision);
  const std::string home_1_revision = save(*b_, home_1, slug, base_revision);
  const Json school_2 = changed(school_1, "general", "level", "6H");
  const std::string school_2_revision = save(*a_, school_2, slug, school_1_revision);
  const Json home_2 = changed(home_1, "general", "level", "7H");
  const std::string home_2_revision = save(*b_, home_2, slug, home_1_revision);
  a_->syncthing().scan();
  b_->syncthing().scan();
  a_->syncthing().resume(b_->syncthing());
  // Both ends resumed at once can leave the link hanging for a long while.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  b_->syncthing().resume(a_->syncthing());
  ASSERT_NO_FATAL_FAILURE(wait_in_sync());

  // Both computers hold the same two files: the lesson as one side left it, and the engine's
  // conflict copy of the other side's.
  std::string copy;
  std::string kept_revision;
  for (const Computer* computer : {a_.get(), b_.get()}) {
    const std::vector<std::string> names = lesson_names(*computer);
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    ASSERT_EQ(names[1], slug + ".yaml");
    copy = names[0];
    EXPECT_TRUE(copy.starts_with(slug + ".sync-conflict-")) << copy;
    kept_revision =
        computer->get("/api/lessons/" + percent_encoded(slug) + "/revision").body["revision"];
  }
  const std::string copy_revision =
      crypto::sha256_hex(files::read_file(a_->data() / "lessons" / copy));
  EXPECT_EQ((std::set<std::string>{kept_revision, copy_revision}),
            (std::set<std::string>{school_2_revision, home_2_revision}));

  // Each computer archived the version both started from when it saved over it: two acts
  // hold its bytes on both computers, which is how the merge finds its base.
  for (const Computer* computer : {a_.get(), b_.get()}) {
    const std::multiset<std::string> archived = archived_digests(*computer);
    EXPECT_EQ(archived.count(base_revision), 2u);
    EXPECT_EQ(archived.count(school_1_revision), 1u);
    EXPECT_EQ(archived.count(home_1_revision), 1u);
  }

  // Listed on both sides.
  for (const Computer* computer : {a_.get(), b_.get()}) {
    const Reply listed = computer->get("/api/conflicts");
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.body["conflicts"].size(), 1u) << listed.body.dump();
    const Json& conflict = listed.body["conflicts"][0];
    EXPECT_EQ(conflict["file"], copy);
    EXPECT_EQ(conflict["slug"], slug);
    EXPECT_EQ(conflict["client"], "Syncthing");
    EXPECT_EQ(conflict["title"], "Chant de Noël");
  }

  // At school: the base is found in the archives (both computers archived it), the fields
  // changed on one side are merged alone, the level asks for a choice.
  const Reply compared = a_->get("/api/conflicts/" + percent_encoded(copy));
  ASSERT_EQ(compared.status, 200) << compared.body.dump();
  EXPECT_EQ(compared.body["revision"], kept_revision);
  EXPECT_EQ(compared.body["base"], original);
  std::map<std::string, bool> fields;
  for (const Json& field : compared.body["fields"]) fields[field["path"]] = field["auto"];
  EXPECT_EQ(fields,
            (std::map<std::string, bool>{
                {"general.level", false}, {"launch.objective", true}, {"summary.closing", true}}));
  Json merged = compared.body["merged"];
  EXPECT_EQ(merged["launch"]["objective"], "Chanter à deux voix.");
  EXPECT_EQ(merged["summary"]["closing"], "On chante pour la classe voisine.");
  merged["general"]["level"] = "6H";
  const Reply resolved = a_->post(
      "/api/conflicts/resolve", {{"file", copy}, {"revision", kept_revision}, {"lesson", merged}});
  ASSERT_EQ(resolved.status, 200) << resolved.body.dump();
  EXPECT_EQ(resolved.body["slug"], slug);
  ASSERT_NO_FATAL_FAILURE(wait_in_sync());

  // Both computers: one lesson with both changes, no conflict, every version archived.
  for (const Computer* computer : {a_.get(), b_.get()}) {
    EXPECT_EQ(lesson_names(*computer), std::vector<std::string>{slug + ".yaml"});
    EXPECT_EQ(read_lesson(*computer, slug), merged);
    EXPECT_EQ(computer->get("/api/conflicts").body["conflicts"], Json::array());
    const std::multiset<std::string> archived = archived_digests(*computer);
    for (const std::string& revision :
         {base_revision, school_1_revision, school_2_revision, home_1_revision, home_2_revision}) {
      EXPECT_GE(archived.count(revision), 1u) << "version not archived: " << revision;
    }
  }
  std::cout
      << "Synchronisations attendues : " << std::chrono::duration<double>(sync_time_).count()
      << " s ; test entier : "
      << std::chrono::duration<double>(std::chrono::steady_clock::now() - test_started).count()
      << " s\n";
}

// The copies that the other sync clients make, named by the test, arrive on the other
// computer like any file and are listed there with the client that made them.
TEST_F(TwoComputers, OtherClientsCopiesAreListedOnBothComputers) {
  const Json original = support::lesson({{"title", "Dictée"}});
  const Reply created = a_->post("/api/lessons", {{"lesson", original}});
  ASSERT_EQ(created.status, 200) << created.body.dump();
  const std::string slug = created.body["slug"];
  const std::string bytes =
      files::read_file(a_->data() / "lessons" / (slug + ".yaml")) + "# autre ordinateur\n";
  const std::map<std::string, std::string> copies = {
      {slug + " (conflicted copy 2026-12-17 101500).yaml", "Nextcloud"},
      {slug + " (Charlyne's conflicted copy 2026-12-17).yaml", "Dropbox"},
      {slug + "_conflict_20261217_101500_a1b2c3d4e5.yaml", "kDrive"},
      {slug + "-MacBook Pro de Charlyne.yaml", "OneDrive"},
      {slug + " 2.yaml", "iCloud"},
  };
  for (const auto& [name, client] : copies) {
    std::ofstream(a_->data() / "lessons" / name, std::ios::binary) << bytes;
  }
  ASSERT_NO_FATAL_FAILURE(wait_in_sync());
  for (const Computer* computer : {a_.get(), b_.get()}) {
    const Reply listed = computer->get("/api/conflicts");
    ASSERT_EQ(listed.status, 200);
    std::map<std::string, std::string> found;
    for (const Json& conflict : listed.body["conflicts"]) {
      EXPECT_EQ(conflict["slug"], slug);
      found[conflict["file"]] = conflict["client"];
    }
    EXPECT_EQ(found, copies);
  }
}

}  // namespace
}  // namespace velumo::sync_testing
