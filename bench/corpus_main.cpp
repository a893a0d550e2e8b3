// velumo_corpus FOLDER [LESSONS] [SEED]: writes a made-up lesson collection into
// FOLDER/lessons, so that a data folder can be tried by hand with many lessons.

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/common/data_layout.h"
#include "bench/corpus.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: velumo_corpus FOLDER [LESSONS=1000] [SEED=20261216]\n";
    return 2;
  }
  try {
    const std::size_t lessons = argc > 2 ? std::stoul(argv[2]) : 1000;
    const std::uint64_t seed = argc > 3 ? std::stoull(argv[3]) : 20261216;
    const std::filesystem::path lessons_dir = velumo::layout::lessons_dir(argv[1]);
    const bench::CorpusInfo info = bench::write_corpus(lessons_dir, lessons, seed);
    std::cout << info.files << " fichiers écrits dans " << lessons_dir.string() << " ("
              << info.invalid << " invalides) ; semaine chargée : " << info.busy_week << " de "
              << info.busy_year << " (" << info.busy_week_lessons << " leçons)\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velumo_corpus: " << e.what() << '\n';
    return 1;
  }
}
