// Many clients at once against the real server, with one huge lesson file in the folder (a
// hand edit or a sync client can bring one): every request is answered, memory stays bounded
// by the server's handler slots rather than by the number of clients, and the server answers
// at once afterwards. Bounds are loose, for a loaded machine; `make bench` has the tight ones.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/lessons/lesson_store.h"
#include "app/web/create_app.h"
#include "lib/files/files.h"
#include "lib/http/loopback_client.h"
#include "lib/http/server.h"
#include "tests/reliability/lesson_fixture.h"
#include "tests/support/temp_dir.h"

namespace velumo::reliability {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Forgets the peak resident memory so far (the test's own preparations), after giving the
// memory that they freed back to the system.
void reset_peak_memory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory of this process since the last reset, in MiB.
double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// About `bytes` of YAML: a valid lesson whose activities are many small mappings, the costliest
// shape to parse for its size.
std::string huge_lesson(std::size_t bytes) {
  lessons::Lesson lesson = make_lesson("Fiche énorme", "énorme");
  lessons::Lesson& activities = lesson["activities"];
  activities = lessons::Lesson::array();
  const lessons::Lesson activity = {{"title", "Activité"},
                                    {"duration", "5 min"},
                                    {"procedure", "Lire, puis écrire."},
                                    {"resources", "Cahier"},
                                    {"exercises", "p. 4"}};
  std::string text = lessons::LessonStore::dump(lesson);
  const std::size_t per_activity =
      lessons::LessonStore::dump(lessons::Lesson{{"activities", {activity}}}).size();
  for (std::size_t i = 0; i < bytes / per_activity; ++i) activities.push_back(activity);
  return lessons::LessonStore::dump(lesson);
}

TEST(Load, ManyClientsAtOnceWithAHugeFileAreAllAnsweredInBoundedMemory) {
  http::use_one_memory_arena();  // as the program's main() does, before any thread
  const support::TempDir temp("velumo-charge-");
  const fs::path& root = temp.path();
  fs::create_directories(root / "lessons");
  for (int i = 0; i < 100; ++i) {
    files::atomic_replace(root / "lessons" / ("lecon-" + std::to_string(i) + ".yaml"),
                          lessons::LessonStore::dump(
                              make_lesson("Leçon " + std::to_string(i), std::to_string(i), 3000)));
  }
  std::string huge = huge_lesson(10 * 1024 * 1024);
  ASSERT_GT(huge.size(), 9u * 1024 * 1024);
  files::atomic_replace(root / "lessons" / "enorme.yaml", huge);
  std::string().swap(huge);
  reset_peak_memory();

  {
    auto app = web::create_app(root);
    http::Server server(app->http());
    const int port = server.start();

    constexpr int kClients = 200;
    std::latch start(kClients);
    std::vector<double> seconds(kClients, -1);
    std::vector<int> statuses(kClients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        bool arrived = false;
        try {
          http::LoopbackConnection connection(port, 120s);
          arrived = true;
          start.arrive_and_wait();
          const auto begin = Clock::now();
          const http::Response reply = connection.get("/");
          seconds[c] = std::chrono::duration<double>(Clock::now() - begin).count();
          statuses[c] = reply.status;
          if (reply.body.find("Fiche énorme") == std::string::npos) statuses[c] = -1;
        } catch (const std::exception&) {
          if (!arrived) start.count_down();  // never leave the others waiting; unanswered
        }
      });
    }
    for (auto& client : clients) client.join();

    double slowest = 0;
    int answered = 0;
    for (int c = 0; c < kClients; ++c) {
      if (statuses[c] == 200) ++answered;
      slowest = std::max(slowest, seconds[c]);
    }
    const auto after_begin = Clock::now();
    http::LoopbackConnection after(port);
    EXPECT_EQ(after.get("/").status, 200);
    const double after_seconds = std::chrono::duration<double>(Clock::now() - after_begin).count();
    const double peak = peak_memory_mib();
    std::cout << "Réponses : " << answered << "/" << kClients << ", la plus lente en " << slowest
              << " s ; GET / ensuite en " << after_seconds << " s ; mémoire maximale " << peak
              << " Mio\n";

    EXPECT_EQ(answered, kClients);
    EXPECT_LT(slowest, 90);
    EXPECT_LT(after_seconds, 10);
    EXPECT_LT(peak, 512);
    EXPECT_TRUE(server.stop(10s));
  }
}

}  // namespace
}  // namespace velumo::reliability
