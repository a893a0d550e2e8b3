// A process saving lessons in a loop is killed with SIGKILL at random moments, many times.
// After every kill each lesson file must hold a whole version (one the saver wrote in full, or
// one it started from), parse and validate, and nothing but lesson files may list.
//
// VELUMO_CRASH_KILLS sets the number of kills (default 40).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "app/lessons/lesson_store.h"
#include "lib/yaml/yaml.h"
#include "tests/reliability/lesson_fixture.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace velumo::reliability {
namespace {

const fs::path kSchema = fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json";

std::set<std::string> journal_lines(const fs::path& journal) {
  std::set<std::string> lines;
  std::ifstream in(journal);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    fs::create_directories(root_ / "lessons");
  }
  void TearDown() override {
    if (HasFailure()) temp_.keep();  // what the savers left, to be looked at
  }

  pid_t start_saver(unsigned seed) {
    const std::string binary = CRASH_SAVER_BINARY;
    std::vector<std::string> args = {binary,
                                     (root_ / "lessons").string(),
                                     kSchema.string(),
                                     (root_ / "archives").string(),
                                     (root_ / "journal").string(),
                                     std::to_string(seed)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start the saver");
    return pid;
  }

  support::TempDir temp_{"velumo-crash-"};
  fs::path root_;
};

TEST_F(CrashTest, EveryLessonFileIsWholeAfterEachKill) {
  const int kills = setting("VELUMO_CRASH_KILLS", 40);
  const lessons::LessonStore store(root_ / "lessons", kSchema);
  std::mt19937 random(std::random_device{}());
  std::size_t stray_temporaries = 0;

  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Kill only once this run is saving (its first version is in the journal), then at a
    // random point of that save or of one of the next few.
    std::error_code ec;
    const auto journal_size = [&] { return fs::file_size(root_ / "journal", ec); };
    const auto before = journal_size();
    const pid_t pid = start_saver(static_cast<unsigned>(kill));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (journal_size() == before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped on its own, status " << status;

    const std::set<std::string> written = journal_lines(root_ / "journal");
    const std::vector<fs::path> lesson_files = files_under(root_ / "lessons", ".yaml");
    for (const fs::path& file : lesson_files) {
      const std::string bytes = files::read_file(file);
      EXPECT_TRUE(written.contains(crypto::sha256_hex(bytes)))
          << file << " holds bytes that no save wrote whole (" << bytes.size() << " bytes)";
      try {
        store.validate(yaml::load(bytes));
      } catch (const std::exception& error) {
        ADD_FAILURE() << file << " does not read back as a lesson: " << error.what();
      }
    }
    for (const fs::path& copy : files_under(root_ / "archives", ".yaml")) {
      EXPECT_TRUE(written.contains(crypto::sha256_hex(files::read_file(copy))))
          << "torn archive copy " << copy;
    }
    const auto rows = store.list();
    EXPECT_EQ(rows.size(), lesson_files.size());
    for (const auto& row : rows) {
      EXPECT_TRUE(row.valid) << row.slug;
      EXPECT_FALSE(row.slug.ends_with(".tmp")) << row.slug;
    }
    stray_temporaries = files_under(root_ / "lessons", ".tmp").size();
    if (HasFailure()) break;
  }

  const std::size_t saves = journal_lines(root_ / "journal").size();
  const std::size_t archived = files_under(root_ / "archives", ".yaml").size();
  std::printf(
      "kills: %d, versions started: %zu, archived copies: %zu, lessons: %zu, stray .tmp: %zu\n",
      kills, saves, archived, files_under(root_ / "lessons", ".yaml").size(), stray_temporaries);
  // The loop must really have been saving, replacements included, when it was killed.
  EXPECT_GE(saves, static_cast<std::size_t>(kills));
  EXPECT_GT(archived, 0u);
}

}  // namespace
}  // namespace velumo::reliability
