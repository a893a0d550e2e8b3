#pragma once
// A Velumo application on a fresh temporary data root, driven through the in-process client,
// with helpers to put lesson files in place and to look into the archives.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/lessons/lesson.h"
#include "app/web/create_app.h"
#include "lib/http/client.h"
#include "tests/support/lessons.h"
#include "tests/support/temp_dir.h"

namespace velumo::web::testing {

using support::lesson;

class AppTest : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  void SetUp() override;
  void TearDown() override;

  // Writes "lessons/{name}" as the application itself would write `lesson`.
  void put(const std::string& name, const lessons::Lesson& lesson) const;
  void put_bytes(const std::string& name, const std::string& bytes) const;

  // Every file below "archives", as "{folder}/{file}", sorted.
  std::vector<std::string> archived() const;
  // The names in "lessons", sorted.
  std::vector<std::string> lesson_files() const;

  http::Response post(const std::string& target, const Json& body) const {
    return client_->post_json(target, body);
  }

  // The environment the application runs in: its clock reads `today_`, which a test may
  // change between requests; the PDF viewer and the file browser are the program's own.
  Environment environment();

  // Replaces the application (and the client) by one on the same data root that runs in
  // `environment`; NATIVE_APP is carried over.
  void restart(Environment environment);

  calendar::Date today_ = calendar::local_today();

  const support::TempDir temp_{"velumo-web-test-"};
  std::filesystem::path root_;
  std::unique_ptr<WebApp> app_;
  std::unique_ptr<http::Client> client_;
};

}  // namespace velumo::web::testing
