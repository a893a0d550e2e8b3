/*
 * Builds, per test, the application on a fresh temporary data root with an in-process client over
 * its HTTP handler, and removes both in reverse order. put and put_bytes write lesson files by
 * atomic replace, while archived and lesson_files list what the application left on disk.
 */
#include "tests/app/web/lesson_api_fixture.h"

#include <algorithm>
#include <system_error>

#include "app/lessons/lesson_store.h"
#include "lib/files/files.h"

namespace velumo::web::testing {

namespace fs = std::filesystem;

void AppTest::SetUp() {
  root_ = temp_.path();
  app_ = create_app(root_, fs::path(VELUMO_SOURCE_DIR), environment());
  client_ = std::make_unique<http::Client>(app_->http());
}

Environment AppTest::environment() {
  // The lambda captures this, so each call reads today_ when a request runs, and a test's change
  // takes effect without a restart.
  return Environment{.today = [this] { return today_; }};
}

void AppTest::restart(Environment environment) {
  const bool native = app_->config().native_app();
  // The client was built from the old application's http(), so it is dropped before that
  // application is replaced.
  client_.reset();
  app_ = create_app(root_, fs::path(VELUMO_SOURCE_DIR), std::move(environment));
  app_->config().set_native_app(native);
  client_ = std::make_unique<http::Client>(app_->http());
}

void AppTest::TearDown() {
  client_.reset();
  app_.reset();
}

void AppTest::put(const std::string& name, const lessons::Lesson& lesson) const {
  put_bytes(name, lessons::LessonStore::dump(lesson));
}

void AppTest::put_bytes(const std::string& name, const std::string& bytes) const {
  files::atomic_replace(root_ / "lessons" / name, bytes);
}

std::vector<std::string> AppTest::archived() const {
  std::vector<std::string> found;
  const fs::path archives = root_ / "archives";
  if (!fs::exists(archives)) return found;
  for (const auto& folder : fs::directory_iterator(archives)) {
    for (const auto& file : fs::directory_iterator(folder.path())) {
      found.push_back(folder.path().filename().string() + "/" + file.path().filename().string());
    }
  }
  // directory_iterator order is unspecified, and sorting makes the result comparable with
  // ElementsAre.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> AppTest::lesson_files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ / "lessons")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velumo::web::testing
