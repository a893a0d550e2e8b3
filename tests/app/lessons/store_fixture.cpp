/*
 * Gives each test a fresh root inside a temporary directory, with an empty lessons folder and a
 * LessonStore over it, plus helpers that write files atomically and read back what the store left
 * on disk. Every helper uses the paths that SetUp fills, so SetUp must run first. TearDown
 * destroys the store before the temporary directory member is destroyed.
 */
#include "tests/app/lessons/store_fixture.h"

#include <algorithm>

#include "lib/files/files.h"

namespace velumo::lessons::testing {

namespace fs = std::filesystem;

void StoreTest::SetUp() {
  root_ = temp_.path();
  lessons_ = root_ / "lessons";
  archives_ = root_ / "archives";
  fs::create_directory(lessons_);
  // The store uses the schema from the source tree; archives_ is only a path here, so archived()
  // finds nothing until something creates that folder.
  store_ = std::make_unique<LessonStore>(lessons_, schema_path());
}

void StoreTest::TearDown() { store_.reset(); }

fs::path StoreTest::schema_path() {
  return fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json";
}

void StoreTest::write(const std::string& name, const std::string& bytes) const {
  files::atomic_replace(lessons_ / name, bytes);
}

std::string StoreTest::bytes_of(const std::string& slug) const {
  return files::read_file(lessons_ / (slug + ".yaml"));
}

std::vector<std::string> StoreTest::lesson_entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(lessons_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified, so the names are sorted to give tests a fixed order
  // to compare against.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> StoreTest::temporary_files() const {
  std::vector<std::string> names;
  for (const std::string& name : lesson_entries()) {
    if (name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

std::vector<ArchivedFile> StoreTest::archived() const {
  std::vector<ArchivedFile> found;
  if (!fs::exists(archives_)) return found;
  for (const auto& folder : fs::directory_iterator(archives_)) {
    for (const auto& file : fs::directory_iterator(folder.path())) {
      // A copy still being made lives under a temporary name that disappears without notice.
      if (file.path().extension() == ".tmp") continue;
      found.push_back({folder.path().filename().string(), file.path().filename().string(),
                       files::read_file(file.path())});
    }
  }
  // Both levels of directory iteration come in no set order, so the results are sorted by folder,
  // then by file name.
  std::sort(found.begin(), found.end(), [](const ArchivedFile& a, const ArchivedFile& b) {
    return std::tie(a.folder, a.file) < std::tie(b.folder, b.file);
  });
  return found;
}

}  // namespace velumo::lessons::testing
