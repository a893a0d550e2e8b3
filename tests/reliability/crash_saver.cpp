// Saves lessons in an endless loop, as fast as it can, until it is killed. Before each save it
// appends the revision of the bytes it is about to write to a journal, so that whoever kills
// it can tell whole versions from torn ones.
//
//   reliability_crash_saver LESSONS_DIR SCHEMA_PATH ARCHIVES_DIR JOURNAL SEED

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/lessons/lesson_store.h"
#include "lib/crypto/crypto.h"
#include "tests/reliability/lesson_fixture.h"

namespace fs = std::filesystem;
using velumo::lessons::LessonStore;

namespace {

// One line per version, written with a single write(2) so that a kill never leaves half a
// line that matches nothing. The page cache outlives the process, so no fsync is needed.
void journal(int fd, const std::string& content) {
  const std::string line = crypto::sha256_hex(content) + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::perror("journal");
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s LESSONS_DIR SCHEMA ARCHIVES JOURNAL SEED\n", argv[0]);
    return 2;
  }
  const fs::path lessons_dir = argv[1];
  const LessonStore store(lessons_dir, argv[2]);
  const fs::path archives_dir = argv[3];
  const int journal_fd = ::open(argv[4], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (journal_fd < 0) {
    std::perror("journal");
    return 2;
  }
  const std::string seed = argv[5];
  std::mt19937 random(static_cast<unsigned>(std::stoul(seed)));
  const std::vector<std::string> titles = {"Dictée", "Lecture suivie", "Fractions"};

  for (unsigned long round = 0;; ++round) {
    const std::string marker = seed + "-" + std::to_string(round);
    const std::size_t padding = std::uniform_int_distribution<std::size_t>(0, 300000)(random);
    try {
      std::vector<fs::path> existing;
      for (const auto& entry : fs::directory_iterator(lessons_dir)) {
        if (entry.path().extension() == ".yaml") existing.push_back(entry.path());
      }
      if (existing.size() < 6 || random() % 3 == 0) {
        const auto lesson =
            velumo::reliability::make_lesson(titles[random() % titles.size()], marker, padding);
        journal(journal_fd, LessonStore::dump(lesson));
        store.save(lesson, std::nullopt, std::nullopt, std::nullopt);
      } else {
        const std::string slug = existing[random() % existing.size()].stem().string();
        auto [lesson, revision] = store.read(slug);
        lesson["launch"]["objective"] = marker;
        lesson["summary"]["closing"] = std::string(padding, 'y');
        journal(journal_fd, LessonStore::dump(lesson));
        store.save(lesson, slug, revision, archives_dir);
      }
    } catch (const std::exception& error) {
      // A file the checker is reading, or one left torn by an earlier kill, must not stop the
      // loop: the checker reports torn files itself.
      std::fprintf(stderr, "round %lu: %s\n", round, error.what());
    }
  }
}
