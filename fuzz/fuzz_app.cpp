// The whole web application through its in-process client: one request per input, on a data
// folder that is laid anew before every request (two lessons of one sequence, one lesson file
// that is not valid, planner settings), so that an input always meets the same state and a
// finding replays. The input reads like an HTTP/1.1 request without the version:
//
//   POST /api/lessons?x=1
//   Content-Type: application/json
//   Accept: application/json
//
//   {"lesson": ...}
//
// The first line is the method and the target (path and query); header lines follow until an
// empty line; the rest is the body. Besides crashes and sanitizer reports, every reply must
// carry a status from 100 to 599. Replies 500 are listed on stderr (the first few of each
// path), and abort the run when VELUMO_FUZZ_ABORT_ON_500 is set, to look at each one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/web/create_app.h"
#include "lib/files/files.h"
#include "lib/http/client.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// fontconfig keeps its configuration for the whole process once the first PDF is drawn.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct State {
  fs::path root;
  std::unique_ptr<velumo::web::WebApp> app;
  std::unique_ptr<http::Client> client;
  std::map<std::string, std::string> lesson_files;  // name → bytes, laid before each request
  std::string settings_file;
  std::map<std::string, int> reported_500;  // path → times listed
  bool abort_on_500 = false;
};

State* state = nullptr;

std::string lesson_file(const char* title, const char* number, const char* week) {
  velumo::lessons::Lesson lesson = velumo::lessons::EMPTY_LESSON;
  Json& general = lesson["general"];
  general["title"] = title;
  general["sequence"] = "Fractions";
  general["subject"] = "Mathématiques";
  general["lesson_number"] = number;
  general["week_number"] = week;
  lesson["activities"].push_back({{"title", "Mise en route"},
                                  {"duration", "10"},
                                  {"procedure", "Partage d’une tarte"},
                                  {"resources", ""},
                                  {"exercises", "p. 12"}});
  return velumo::lessons::LessonStore::dump(lesson);
}

void remove_at_exit() {
  if (state == nullptr) return;
  std::error_code ignored;
  fs::remove_all(state->root, ignored);
}

// Empties the data folder and lays the fixed state again. Nothing is kept between requests.
void lay_data_folder() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(state->root, ignored)) {
    fs::remove_all(entry.path(), ignored);
  }
  fs::create_directories(state->root / "lessons");
  fs::create_directories(state->root / "exports");
  fs::create_directories(state->root / "archives");
  for (const auto& [name, bytes] : state->lesson_files) {
    files::atomic_replace(state->root / "lessons" / name, bytes);
  }
  files::atomic_replace(state->root / "semainier.json", state->settings_file);
}

http::Request decode(std::string_view input) {
  auto next_line = [&input]() {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  const std::string_view first = next_line();
  const std::size_t space = first.find(' ');
  std::string method(first.substr(0, space));
  const std::string_view target =
      space == std::string_view::npos ? std::string_view("/") : first.substr(space + 1);
  if (method.empty()) method = "GET";
  http::Headers headers;
  while (!input.empty()) {
    const std::string_view line = next_line();
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace(std::string(line.substr(0, colon)), std::string(value));
  }
  return http::Request::make(std::move(method), target, std::move(headers), std::string(input));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state = new State;
  state->root = files::make_temp_dir("velumo-fuzz-app-");
  std::atexit(remove_at_exit);
  state->app = velumo::web::create_app(state->root, fs::path(VELUMO_SOURCE_DIR));
  state->client = std::make_unique<http::Client>(state->app->http());
  state->lesson_files["fractions-1.yaml"] = lesson_file("Fractions 1", "1", "3");
  state->lesson_files["fractions-2.yaml"] = lesson_file("Fractions 2", "2", "");
  state->lesson_files["cassee.yaml"] = "general: [pas, une, fiche\n";
  state->settings_file =
      "{\n  \"morning\": 4,\n  \"afternoon\": 2,\n  \"wednesday_afternoon\": false,\n"
      "  \"canton\": \"fr\"\n}";
  state->abort_on_500 = std::getenv("VELUMO_FUZZ_ABORT_ON_500") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lay_data_folder();
  http::Request request = decode(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string path = request.path;
  const http::Response response = state->client->send(std::move(request));
  if (response.status < 100 || response.status > 599) {
    std::fprintf(stderr, "status %d for %s\n", response.status, path.c_str());
    std::abort();
  }
  if (response.status == 500) {
    if (state->abort_on_500) {
      std::fprintf(stderr, "500 for %s\n%s\n", path.c_str(), response.body.c_str());
      std::abort();
    }
    if (++state->reported_500[path.substr(0, 40)] <= 3) {
      std::fprintf(stderr, "500 for %s: %.200s\n", path.c_str(), response.body.c_str());
    }
  }
  return 0;
}
