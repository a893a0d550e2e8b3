// velumo_bench: how long the requests of a teacher's day take on collections of 100 to 5,000
// lessons, through the in-process client and through the real server on one kept-alive
// connection (as the window talks to it) and on fresh connections, against floors measured on
// the same files.
//
//   velumo_bench [--sizes 100,1000,5000] [--runs 7] [--seed 20261216] [--out FILE.json]
//                [--archives 0,20000,50000] [--archive-lessons 1000]
//
// Each collection is generated into a temporary data folder, then measured by a child process
// of this program, so that the peak memory of a process serving that collection is known and
// no measurement warms another's caches. The first export of a process and the self-test are
// measured in fresh processes each time. The history pages are measured on one collection with
// a growing number of archive acts (years of saves), the first page of a process apart.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/common/data_layout.h"
#include "app/lessons/archive_index.h"
#include "app/lessons/lesson_store.h"
#include "app/pdf/warm_up.h"
#include "app/web/create_app.h"
#include "app/web/store.h"
#include "bench/corpus.h"
#include "bench/timing.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/http/client.h"
#include "lib/http/loopback_client.h"
#include "lib/http/server.h"

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct Options {
  std::vector<std::size_t> sizes = {100, 1000, 5000};
  std::size_t runs = 7;
  std::size_t process_runs = 5;
  std::uint64_t seed = 20261216;
  fs::path out;
  // Archive acts of the data folders of the history rows, all with `archive_lessons` lessons.
  std::vector<std::size_t> archives = {0, 20000, 50000};
  std::size_t archive_lessons = 1000;
};

// The history rows, through the server on a kept-alive connection: key, French label.
const std::vector<std::pair<std::string, std::string>> kArchiveRows = {
    {"get_home", "GET /"},
    {"get_versions", "GET /api/lessons/{slug}/versions"},
    {"get_trash", "GET /corbeille"},
    {"get_planner", "GET /semainier"},
};
// A listing is trusted once its folder has not changed for this long (the archive index's
// default times, plus a margin): the made-up archives are measured as years of them are, not
// while they are still being written.
constexpr auto kArchivesSettle = std::chrono::seconds(33);

// The rows of the table, in order: key, French label.
const std::vector<std::pair<std::string, std::string>> kRows = {
    {"read_floor", "lecture des octets de toutes les fiches (plancher)"},
    {"hash_floor", "lecture + SHA-256 de toutes les fiches (plancher)"},
    {"parse_floor", "lecture + analyse libyaml par événements (plancher)"},
    {"get_home", "GET /"},
    {"get_planner", "GET /semainier (semaine chargée)"},
    {"get_lesson", "GET /lesson/{slug}"},
    {"get_new", "GET /new dans une séquence"},
    {"get_search", "recherche plein texte (GET /api/search)"},
    {"post_lesson", "POST /api/lessons (modification)"},
    {"post_pdf", "POST /pdf (fiche de deux pages)"},
    {"post_pdf_planner", "POST /pdf/planner (semaine complète)"},
    {"post_pdf_sequence", "livret de séquence (30 leçons)"},
    {"post_pdf_sequence_parts", "ses 30 leçons exportées une à une (somme)"},
};
// The booklet rows: a sequence of this many lessons of the collection, added for them alone.
constexpr std::size_t kBookletLessons = 30;
constexpr char kBookletSequence[] = "Livret de mesure";
constexpr char kBookletSubject[] = "Mathématiques";

// The requests also timed through the real server: key, French label.
const std::vector<std::pair<std::string, std::string>> kSocketRows = {
    {"get_home", "GET /"},
    {"get_planner", "GET /semainier"},
    {"get_lesson", "GET /lesson/{slug}"},
    {"get_new", "GET /new"},
    {"get_search", "recherche plein texte"},
    {"post_pdf", "POST /pdf"},
};
// Requests of each kind per round on each kind of connection, for a 95th percentile.
constexpr std::size_t kSocketPerRound = 3;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

Json samples_json(const Samples& s) {
  Json samples = Json::array();
  for (double v : s.ms) samples.push_back(std::round(v * 1000) / 1000);
  return Json{{"median_ms", std::round(s.median() * 1000) / 1000},
              {"min_ms", std::round(s.min() * 1000) / 1000},
              {"max_ms", std::round(s.max() * 1000) / 1000},
              {"p95_ms", std::round(s.percentile(95) * 1000) / 1000},
              {"runs_ms", samples}};
}

double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// ---- floors ----

std::vector<fs::path> lesson_files(const fs::path& dir) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().native().ends_with(".yaml")) paths.push_back(entry.path());
  }
  return paths;
}

// Every event of `bytes`, discarded; false when the parser stops on an error.
bool parse_events(const std::string& bytes) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) fail("yaml_parser_initialize");
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size());
  bool ok = true;
  for (bool done = false; !done;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      ok = false;
      break;
    }
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return ok;
}

// ---- the child that serves one collection ----

std::string query_escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

void expect_status(const http::Response& response, int status, std::string_view what) {
  if (response.status != status) {
    fail(std::string(what) + ": status " + std::to_string(response.status) + ": " +
         response.body.substr(0, 300));
  }
}

std::size_t pdf_pages(const std::string& pdf) {
  std::size_t pages = 0;
  for (std::size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; ++at) {
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  return pages;
}

Json measure_collection(const fs::path& root, const Json& info, std::size_t runs) {
  const fs::path lessons_dir = velumo::layout::lessons_dir(root);
  auto app = velumo::web::create_app(root);
  const http::Client client(app->http());

  const std::string planner_target =
      "/semainier?canton=vd&year=" + std::to_string(info["busy_year"].get<int>()) +
      "&week=" + std::to_string(info["busy_week"].get<int>());
  const std::string lesson_target = "/lesson/" + info["open_slug"].get<std::string>();
  const std::string new_target =
      "/new?sequence=" + query_escape(info["new_sequence"].get<std::string>()) +
      "&subject=" + query_escape(info["new_subject"].get<std::string>()) +
      "&subdomain=" + query_escape(info["new_subdomain"].get<std::string>()) + "&number=4";
  // Two words that the generated activities hold in many lessons, the last one being typed.
  const std::string search_target = "/api/search?q=carte%20d%C3%A9f";
  const velumo::lessons::Lesson long_lesson = two_page_lesson();
  const Json week_body = {
      {"canton", "vd"}, {"year", info["busy_year"]}, {"week", info["busy_week"]}};

  // Every request once before timing: templates, calendars and fonts are loaded by then.
  for (const std::string& target :
       {std::string("/"), planner_target, lesson_target, new_target, search_target}) {
    expect_status(client.get(target), 200, target);
  }
  const http::Response sheet = client.post_json("/pdf", long_lesson);
  expect_status(sheet, 200, "/pdf");
  if (pdf_pages(sheet.body) != 2) {
    fail("the long lesson's sheet has " + std::to_string(pdf_pages(sheet.body)) + " pages");
  }
  expect_status(client.post_json("/pdf/planner", week_body), 200, "/pdf/planner");

  // A change of one field at the revision just read, as the editor posts it.
  const velumo::lessons::LessonStore store(lessons_dir, app->config().schema_path());
  Json change;
  int level = 0;
  const auto prepare_change = [&] {
    const std::string slug = info["open_slug"];
    const auto [lesson, revision] = store.read(slug);
    Json changed = lesson;
    changed["general"]["level"] = std::to_string(5 + level++ % 7) + "H";
    change = Json{{"lesson", changed}, {"slug", slug}, {"revision", revision}};
  };

  std::size_t bytes_total = 0;
  struct Item {
    std::string key;
    std::function<void()> run;
    std::function<void()> prepare;
  };
  const auto get = [&](std::string target) {
    return [&client, target] { expect_status(client.get(target), 200, target); };
  };
  const std::vector<Item> items = {
      // Floors: one thread, nothing kept.
      {"read_floor",
       [&] {
         bytes_total = 0;
         for (const fs::path& path : lesson_files(lessons_dir)) {
           bytes_total += files::read_file(path).size();
         }
       },
       {}},
      {"hash_floor",
       [&] {
         for (const fs::path& path : lesson_files(lessons_dir)) {
           crypto::sha256_hex(files::read_file(path));
         }
       },
       {}},
      {"parse_floor",
       [&] {
         for (const fs::path& path : lesson_files(lessons_dir)) {
           parse_events(files::read_file(path));
         }
       },
       {}},
      {"get_home", get("/"), {}},
      {"get_planner", get(planner_target), {}},
      {"get_lesson", get(lesson_target), {}},
      {"get_new", get(new_target), {}},
      {"get_search", get(search_target), {}},
      {"post_lesson",
       [&] { expect_status(client.post_json("/api/lessons", change), 200, "POST /api/lessons"); },
       prepare_change},
      {"post_pdf",
       [&] { expect_status(client.post_json("/pdf", long_lesson), 200, "POST /pdf"); },
       {}},
      {"post_pdf_planner",
       [&] {
         expect_status(client.post_json("/pdf/planner", week_body), 200, "POST /pdf/planner");
       },
       {}},
  };

  // Rounds of every item in turn rather than all runs of one item: a burst of load from
  // elsewhere on the machine then weighs on every item alike, and the ratios stay fair.
  // The processor time of the process (all its threads) is kept beside the elapsed time: it
  // hardly depends on what else the machine runs, but counts both cores' work.
  std::vector<Samples> samples(items.size());
  std::vector<Samples> cpu(items.size());
  for (std::size_t round = 0; round < runs; ++round) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      double cpu_before = 0;
      samples[i].ms.push_back(measure(1, items[i].run, [&] {
                                if (items[i].prepare) items[i].prepare();
                                cpu_before = process_cpu_ms();
                              }).ms.front());
      cpu[i].ms.push_back(process_cpu_ms() - cpu_before);
    }
  }
  Json results = Json::object();
  for (std::size_t i = 0; i < items.size(); ++i) {
    results[items[i].key] = samples_json(samples[i]);
    results[items[i].key]["cpu"] = samples_json(cpu[i]);
  }

  // The same requests through the real server: on one connection kept alive for the whole
  // run, and each on a connection of its own. Rounds again, for the same fairness.
  {
    // The kept connection idles while the fresh ones are timed: it must outlive that.
    http::ServerOptions options;
    options.keep_alive_timeout = std::chrono::seconds(120);
    http::Server server(app->http(), options);
    const int port = server.start();
    http::LoopbackConnection kept(port);
    const std::string sheet_json = long_lesson.dump();
    const auto over = [&](http::LoopbackConnection& connection, const std::string& key) {
      const auto target = [&]() -> std::string {
        if (key == "get_home") return "/";
        if (key == "get_planner") return planner_target;
        if (key == "get_lesson") return lesson_target;
        if (key == "get_search") return search_target;
        return new_target;
      };
      const http::Response reply =
          key == "post_pdf" ? connection.post_json("/pdf", sheet_json) : connection.get(target());
      expect_status(reply, 200, key + " par le serveur");
    };
    // One of each before timing: the connection and the server's threads are warm by then.
    for (const auto& [key, label] : kSocketRows) over(kept, key);
    std::vector<Samples> kept_samples(kSocketRows.size());
    std::vector<Samples> fresh_samples(kSocketRows.size());
    for (std::size_t round = 0; round < runs; ++round) {
      for (std::size_t i = 0; i < kSocketRows.size(); ++i) {
        for (std::size_t k = 0; k < kSocketPerRound; ++k) {
          kept_samples[i].ms.push_back(
              measure(1, [&] { over(kept, kSocketRows[i].first); }).ms.front());
          fresh_samples[i].ms.push_back(measure(1, [&] {
                                          http::LoopbackConnection fresh(port);
                                          over(fresh, kSocketRows[i].first);
                                        }).ms.front());
        }
      }
    }
    Json socket = Json::object();
    for (std::size_t i = 0; i < kSocketRows.size(); ++i) {
      socket[kSocketRows[i].first] = {{"kept_alive", samples_json(kept_samples[i])},
                                      {"fresh", samples_json(fresh_samples[i])}};
    }
    results["socket"] = socket;
    server.stop();
  }
  results["bytes"] = bytes_total;

  // The booklet last, with its sequence written for it and taken away after, so that the
  // rows above and the processes measured after this one see the collection as generated:
  // the first lessons of the collection, renumbered into one sequence, against the sum of
  // their single exports in the same round.
  {
    std::vector<velumo::lessons::Lesson> members;
    std::vector<fs::path> written;
    for (const auto& row : store.list()) {
      if (!row.valid || members.size() == kBookletLessons) continue;
      velumo::lessons::Lesson member = store.load(row.slug);
      member["general"]["sequence"] = kBookletSequence;
      member["general"]["subject"] = kBookletSubject;
      member["general"]["lesson_number"] = std::to_string(members.size() + 1);
      const fs::path path =
          lessons_dir / ("livret-mesure-" + std::to_string(members.size() + 1) + ".yaml");
      files::atomic_replace(path, velumo::lessons::LessonStore::dump(member));
      written.push_back(path);
      members.push_back(std::move(member));
    }
    if (members.size() != kBookletLessons) fail("too few lessons for the booklet");
    const Json booklet_body = {{"sequence", kBookletSequence}, {"subject", kBookletSubject}};
    const auto booklet = [&] {
      const http::Response reply = client.post_json("/pdf/sequence", booklet_body);
      expect_status(reply, 200, "POST /pdf/sequence");
      return reply;
    };
    const auto singles = [&] {
      for (const auto& member : members) {
        expect_status(client.post_json("/pdf", member), 200, "POST /pdf (livret)");
      }
    };
    const std::size_t pages = pdf_pages(booklet().body);
    singles();
    Samples whole, parts, whole_cpu, parts_cpu;
    for (std::size_t round = 0; round < runs; ++round) {
      double before = process_cpu_ms();
      whole.ms.push_back(measure(1, [&] { booklet(); }).ms.front());
      whole_cpu.ms.push_back(process_cpu_ms() - before);
      before = process_cpu_ms();
      parts.ms.push_back(measure(1, singles).ms.front());
      parts_cpu.ms.push_back(process_cpu_ms() - before);
    }
    results["post_pdf_sequence"] = samples_json(whole);
    results["post_pdf_sequence"]["cpu"] = samples_json(whole_cpu);
    results["post_pdf_sequence"]["pages"] = pages;
    results["post_pdf_sequence_parts"] = samples_json(parts);
    results["post_pdf_sequence_parts"]["cpu"] = samples_json(parts_cpu);
    for (const fs::path& path : written) fs::remove(path);
  }
  return results;
}

// The first export of a fresh process as the teacher meets it: the program starts (and starts
// building the fonts on a thread of its own, as at launch), its first page loads, then an
// export is asked for at once, without waiting for anything. The export is timed from its
// request to its answer; whatever the warm-up has not finished by then is inside that time.
Json first_pdf(const fs::path& root) {
  const auto launch = std::chrono::steady_clock::now();
  const std::jthread warm_up(velumo::pdf::warm_up);
  auto app = velumo::web::create_app(root);
  const http::Client client(app->http());
  expect_status(client.get("/"), 200, "first GET /");
  const double first_page_ms = elapsed_ms(launch);
  const velumo::lessons::Lesson lesson = two_page_lesson();
  const auto start = std::chrono::steady_clock::now();
  expect_status(client.post_json("/pdf", lesson), 200, "first POST /pdf");
  return Json{{"ms", elapsed_ms(start)}, {"first_page_ms", first_page_ms}};
}

// The history rows of one data folder, through the server on one kept-alive connection, in
// rounds.
Json measure_archives(const fs::path& root, const Json& info, std::size_t runs) {
  auto app = velumo::web::create_app(root);
  http::ServerOptions options;
  options.keep_alive_timeout = std::chrono::seconds(120);
  http::Server server(app->http(), options);
  const int port = server.start();
  http::LoopbackConnection kept(port);
  const auto target = [&](const std::string& key) -> std::string {
    if (key == "get_versions")
      return "/api/lessons/" + query_escape(info["open_slug"].get<std::string>()) + "/versions";
    if (key == "get_trash") return "/corbeille";
    if (key == "get_planner") {
      return "/semainier?canton=vd&year=" + std::to_string(info["busy_year"].get<int>()) +
             "&week=" + std::to_string(info["busy_week"].get<int>());
    }
    return "/";
  };
  for (const auto& [key, label] : kArchiveRows) {
    expect_status(kept.get(target(key)), 200, target(key));
  }
  std::vector<Samples> samples(kArchiveRows.size());
  for (std::size_t round = 0; round < runs; ++round) {
    for (std::size_t i = 0; i < kArchiveRows.size(); ++i) {
      for (std::size_t k = 0; k < kSocketPerRound; ++k) {
        const std::string path = target(kArchiveRows[i].first);
        samples[i].ms.push_back(
            measure(1, [&] { expect_status(kept.get(path), 200, path); }).ms.front());
      }
    }
  }
  Json results = Json::object();
  for (std::size_t i = 0; i < kArchiveRows.size(); ++i) {
    results[kArchiveRows[i].first] = samples_json(samples[i]);
  }
  server.stop();
  return results;
}

// The user's cache folder of the runs on the data folder `root` (beside it, not in it).
fs::path user_cache(const fs::path& root) {
  return root.parent_path() / (root.filename().string() + "-cache");
}

// The window asks for its first page about a second after the server listens (the time that
// WebKit takes to start its processes: an strace of the window under Xvfb on the development
// machine); the window-timed first GET / comes after half of that.
constexpr auto kWindowAsks = std::chrono::milliseconds(500);

// The first GET / of a fresh process through its server, `delay` after the start, with what
// the launcher learns meanwhile on threads of its own (the archives, the lesson list) and
// what the former run kept in the user's cache folder, then a later one.
Json first_home(const fs::path& root, std::chrono::milliseconds delay) {
  velumo::lessons::set_archive_index_cache(user_cache(root));
  const std::jthread archives_warm_up(velumo::lessons::warm_archive_index,
                                      velumo::layout::archives_dir(root));
  auto app = velumo::web::create_app(root);
  const std::jthread lessons_warm_up(velumo::web::warm_lesson_list, std::cref(*app));
  http::Server server(app->http(), http::ServerOptions{});
  const int port = server.start();
  http::LoopbackConnection connection(port);
  std::this_thread::sleep_for(delay);
  const auto start = std::chrono::steady_clock::now();
  expect_status(connection.get("/"), 200, "first GET /");
  const double first_ms = elapsed_ms(start);
  Samples later;
  for (int i = 0; i < 5; ++i) {
    later.ms.push_back(
        measure(1, [&] { expect_status(connection.get("/"), 200, "GET /"); }).ms.front());
  }
  server.stop();
  return Json{{"ms", first_ms}, {"later_ms", later.median()}};
}

// ---- the parent ----

struct ChildResult {
  int status = -1;
  long peak_kb = 0;
  double wall_ms = 0;
};

ChildResult run_process(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const auto start = std::chrono::steady_clock::now();
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) fail("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) fail("wait4");
  ChildResult result;
  result.wall_ms = elapsed_ms(start);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peak_kb = usage.ru_maxrss;
  return result;
}

Json read_json(const fs::path& path) { return Json::parse(files::read_file(path)); }

std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

std::string cell(const Json& m) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f (%.1f–%.1f)", m["median_ms"].get<double>(),
                m["min_ms"].get<double>(), m["max_ms"].get<double>());
  return text;
}

std::string pad(const std::string& text, std::size_t width) {
  // Width in code points, for the accented labels.
  std::size_t points = 0;
  for (unsigned char c : text) points += (c & 0xC0) != 0x80;
  return text + std::string(width > points ? width - points : 0, ' ');
}

// The median elapsed time of `key`, or its median processor time when `cpu`.
double median_of(const Json& collection, const std::string& key, bool cpu = false) {
  const Json& m = cpu && collection[key].contains("cpu") ? collection[key]["cpu"] : collection[key];
  return m["median_ms"].get<double>();
}

int parent_main(const Options& options) {
  const fs::path work = files::make_temp_dir("velumo-bench-");
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};

  Json report = Json::object();
  char host[256] = "";
  gethostname(host, sizeof host);
  std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  report["date"] = date;
  report["cores"] = std::thread::hardware_concurrency();
  report["runs"] = options.runs;
  report["seed"] = options.seed;
  report["collections"] = Json::object();

  for (const std::size_t size : options.sizes) {
    const fs::path root = work / ("fiches-" + std::to_string(size));
    std::cerr << "Génération de " << size << " fiches…\n";
    const CorpusInfo info = write_corpus(velumo::layout::lessons_dir(root), size, options.seed);
    Json info_json = {{"files", info.files},
                      {"invalid", info.invalid},
                      {"open_slug", info.open_slug},
                      {"two_page_slug", info.two_page_slug},
                      {"new_sequence", info.new_sequence},
                      {"new_subject", info.new_subject},
                      {"new_subdomain", info.new_subdomain},
                      {"busy_year", info.busy_year},
                      {"busy_week", info.busy_week},
                      {"busy_week_lessons", info.busy_week_lessons}};
    { std::ofstream(root / "corpus.json") << info_json.dump(2); }
    std::cerr << "Mesures sur " << size << " fiches…\n";
    const fs::path result_path = root / "mesures.json";
    const ChildResult child = run_process({self_exe(), "--child-collection", root.string(),
                                           result_path.string(), std::to_string(options.runs)},
                                          false);
    if (child.status != 0) fail("the measuring process failed on " + std::to_string(size));
    Json collection = read_json(result_path);
    collection["corpus"] = info_json;
    collection["peak_memory_mb"] = std::round(child.peak_kb / 102.4) / 10;

    Samples first;
    for (std::size_t i = 0; i < options.process_runs; ++i) {
      const fs::path first_path = root / "premier-pdf.json";
      if (run_process({self_exe(), "--child-first-pdf", root.string(), first_path.string()}, false)
              .status != 0) {
        fail("the first-export process failed");
      }
      first.ms.push_back(read_json(first_path)["ms"].get<double>());
    }
    collection["first_pdf"] = samples_json(first);
    report["collections"][std::to_string(size)] = collection;
  }

  // The history rows: the same collection with more and more archive acts. Every folder is
  // written first, then left alone until its listings are trusted, as after a night.
  report["archives"] = Json::object();
  {
    std::vector<std::pair<std::size_t, fs::path>> roots;
    Json archive_info;
    for (const std::size_t acts : options.archives) {
      const fs::path root = work / ("archives-" + std::to_string(acts));
      std::cerr << "Génération de " << options.archive_lessons << " fiches et " << acts
                << " actes d’archivage…\n";
      const fs::path lessons_dir = velumo::layout::lessons_dir(root);
      const CorpusInfo info = write_corpus(lessons_dir, options.archive_lessons, options.seed);
      const std::size_t gone =
          write_archives(velumo::layout::archives_dir(root), lessons_dir, info, acts, options.seed);
      archive_info = {{"open_slug", info.open_slug},
                      {"busy_year", info.busy_year},
                      {"busy_week", info.busy_week},
                      {"deleted", gone}};
      { std::ofstream(root / "corpus.json") << archive_info.dump(2); }
      roots.emplace_back(acts, root);
    }
    if (!roots.empty()) {
      std::cerr << "Attente de " << kArchivesSettle.count() << " s (archives au repos)…\n";
      std::this_thread::sleep_for(kArchivesSettle);
    }
    for (const auto& [acts, root] : roots) {
      std::cerr << "Mesures de l’historique avec " << acts << " actes…\n";
      const fs::path result_path = root / "mesures.json";
      const ChildResult child = run_process({self_exe(), "--child-archives", root.string(),
                                             result_path.string(), std::to_string(options.runs)},
                                            false);
      if (child.status != 0) fail("the measuring process failed on " + std::to_string(acts));
      Json measured = read_json(result_path);
      measured["peak_memory_mb"] = std::round(child.peak_kb / 102.4) / 10;
      Samples first;
      Samples first_window;
      Samples later;
      const fs::path first_path = root / "premier-get.json";
      // The teacher's former day: the run that filled the user's cache.
      if (run_process({self_exe(), "--child-first-home", root.string(), first_path.string(), "0"},
                      false)
              .status != 0) {
        fail("the first-page process failed");
      }
      for (std::size_t i = 0; i < options.process_runs; ++i) {
        for (const auto delay : {std::chrono::milliseconds(0), kWindowAsks}) {
          if (run_process({self_exe(), "--child-first-home", root.string(), first_path.string(),
                           std::to_string(delay.count())},
                          false)
                  .status != 0) {
            fail("the first-page process failed");
          }
          const Json one = read_json(first_path);
          (delay.count() == 0 ? first : first_window).ms.push_back(one["ms"].get<double>());
          later.ms.push_back(one["later_ms"].get<double>());
        }
      }
      measured["first_home"] = samples_json(first);
      measured["first_home_window"] = samples_json(first_window);
      measured["later_home"] = samples_json(later);
      report["archives"][std::to_string(acts)] = measured;
    }
  }

#ifdef VELUMO_BINARY
  {
    Samples self_test;
    for (std::size_t i = 0; i < options.process_runs; ++i) {
      const ChildResult child = run_process({VELUMO_BINARY, "--self-test"}, true);
      if (child.status != 0) fail("velumo --self-test failed");
      self_test.ms.push_back(child.wall_ms);
    }
    report["self_test"] = samples_json(self_test);
  }
#endif

  // The table.
  const Json& collections = report["collections"];
  std::ostringstream table;
  table << "Médiane en ms (plus rapide–plus lente) sur " << options.runs << " mesures, "
        << report["cores"].get<unsigned>() << " cœurs, " << date << "\n\n";
  table << "| " << pad("Mesure", 52);
  for (const std::size_t size : options.sizes)
    table << " | " << pad(std::to_string(size) + " fiches", 26);
  table << " |\n|" << std::string(54, '-');
  for (std::size_t i = 0; i < options.sizes.size(); ++i) table << "|" << std::string(28, '-');
  table << "|\n";
  auto row = [&](const std::string& label, auto value) {
    table << "| " << pad(label, 52);
    for (const std::size_t size : options.sizes) {
      table << " | " << pad(value(collections[std::to_string(size)]), 26);
    }
    table << " |\n";
  };
  // The keys are named before the lambdas capture them (clang 14 captures no structured
  // binding).
  for (const auto& [name, label] : kRows) {
    const std::string& key = name;
    row(label, [&](const Json& c) { return cell(c[key]); });
  }
  for (const auto& [name, label] : kSocketRows) {
    const std::string& key = name;
    row(label + " par le serveur, connexion gardée",
        [&](const Json& c) { return cell(c["socket"][key]["kept_alive"]); });
    row(label + " par le serveur, connexion neuve",
        [&](const Json& c) { return cell(c["socket"][key]["fresh"]); });
  }
  row("premier export PDF d’un processus, après sa 1re page",
      [&](const Json& c) { return cell(c["first_pdf"]); });
  row("mémoire maximale du processus (Mo)", [&](const Json& c) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", c["peak_memory_mb"].get<double>());
    return std::string(text);
  });
  if (report.contains("self_test")) {
    table << "\n`velumo --self-test` (processus entier) : " << cell(report["self_test"]) << " ms\n";
  }

  const Json& archives = report["archives"];
  if (!archives.empty()) {
    table << "\nHistorique, " << options.archive_lessons
          << " fiches, par le serveur (connexion gardée) : médiane en ms (plus rapide–plus "
             "lente)\n\n| "
          << pad("Mesure", 52);
    for (const std::size_t acts : options.archives) {
      table << " | " << pad(std::to_string(acts) + " actes", 26);
    }
    table << " |\n|" << std::string(54, '-');
    for (std::size_t i = 0; i < options.archives.size(); ++i) table << "|" << std::string(28, '-');
    table << "|\n";
    auto archive_row = [&](const std::string& label, auto value) {
      table << "| " << pad(label, 52);
      for (const std::size_t acts : options.archives) {
        table << " | " << pad(value(archives[std::to_string(acts)]), 26);
      }
      table << " |\n";
    };
    for (const auto& [name, label] : kArchiveRows) {
      const std::string& key = name;
      archive_row(label, [&](const Json& c) { return cell(c[key]); });
    }
    archive_row("premier GET / d’un processus, aussitôt",
                [&](const Json& c) { return cell(c["first_home"]); });
    archive_row("premier GET / d’un processus, à l’heure de la fenêtre",
                [&](const Json& c) { return cell(c["first_home_window"]); });
    archive_row("GET / suivant du même processus",
                [&](const Json& c) { return cell(c["later_home"]); });
    archive_row("mémoire maximale du processus (Mo)", [&](const Json& c) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", c["peak_memory_mb"].get<double>());
      return std::string(text);
    });
  }

  // The targets, as ratios of medians, in elapsed time and in processor time.
  Json targets = Json::array();
  auto has = [&](std::size_t n) { return collections.contains(std::to_string(n)); };
  auto at = [&](std::size_t n) -> const Json& { return collections[std::to_string(n)]; };
  auto target = [&](const std::string& name, const std::function<double(bool)>& value,
                    double limit) {
    const double elapsed = value(false);
    const double processor = value(true);
    targets.push_back({{"target", name},
                       {"value", std::round(elapsed * 100) / 100},
                       {"cpu_value", std::round(processor * 100) / 100},
                       {"limit", limit},
                       {"met", elapsed <= limit},
                       {"cpu_met", processor <= limit}});
  };
  auto ratio = [&](std::size_t n, const std::string& key, std::size_t m, const std::string& of) {
    return [&, n, key, m, of](bool cpu) {
      return median_of(at(n), key, cpu) / median_of(at(m), of, cpu);
    };
  };
  if (has(1000)) {
    target("GET / (1000) / plancher lecture+SHA-256 (1000)",
           ratio(1000, "get_home", 1000, "hash_floor"), 2);
  }
  if (has(1000) && has(5000)) {
    target("GET / (5000) / GET / (1000)", ratio(5000, "get_home", 1000, "get_home"), 5.2);
  }
  for (const std::size_t size : options.sizes) {
    const std::string n = std::to_string(size);
    target("GET /semainier / GET / (" + n + ")", ratio(size, "get_planner", size, "get_home"), 1.2);
    target("GET /lesson/{slug} / GET / (" + n + ")", ratio(size, "get_lesson", size, "get_home"),
           1.2);
    target("GET /new / GET / (" + n + ")", ratio(size, "get_new", size, "get_home"), 1.2);
  }
  if (has(1000)) {
    // Through the server on the kept connection, as the home page asks while one types.
    const Json& socket = at(1000)["socket"];
    const double value = socket["get_search"]["kept_alive"]["median_ms"].get<double>() /
                         socket["get_home"]["kept_alive"]["median_ms"].get<double>();
    target(
        "recherche plein texte (1 000 leçons) / GET / (1000), connexion gardée",
        [value](bool) { return value; }, 1.5);
  }
  for (const std::size_t size : options.sizes) {
    target(
        "livret de séquence (30 leçons) / somme de ses 30 exports (" + std::to_string(size) + ")",
        ratio(size, "post_pdf_sequence", size, "post_pdf_sequence_parts"), 1.2);
  }
  if (has(100)) {
    target("POST /pdf (100) / GET / (100)", ratio(100, "post_pdf", 100, "get_home"), 10);
    target("POST /pdf/planner (100) / GET / (100)", ratio(100, "post_pdf_planner", 100, "get_home"),
           10);
  }
  // Through the server: the worst request of each size (elapsed time only).
  for (const std::size_t size : options.sizes) {
    const std::string n = std::to_string(size);
    double worst_kept = 0;
    double worst_tail = 0;
    for (const auto& [key, label] : kSocketRows) {
      const Json& m = at(size)["socket"][key];
      const double kept = m["kept_alive"]["median_ms"].get<double>();
      worst_kept = std::max(worst_kept, kept / m["fresh"]["median_ms"].get<double>());
      worst_tail = std::max(worst_tail, m["kept_alive"]["p95_ms"].get<double>() / kept);
    }
    target(
        "connexion gardée / connexion neuve, médianes, pire requête (" + n + ")",
        [worst_kept](bool) { return worst_kept; }, 1.2);
    target(
        "connexion gardée, 95e centile / médiane, pire requête (" + n + ")",
        [worst_tail](bool) { return worst_tail; }, 2);
  }
  if (!options.sizes.empty()) {
    // A first export does not depend on the collection: every size's samples count. Only
    // its elapsed time is known (it runs in a process of its own).
    Samples first;
    Samples warm;
    for (const std::size_t size : options.sizes) {
      for (const Json& v : at(size)["first_pdf"]["runs_ms"]) first.ms.push_back(v.get<double>());
      for (const Json& v : at(size)["post_pdf"]["runs_ms"]) warm.ms.push_back(v.get<double>());
    }
    const double value = first.median() / warm.median();
    target(
        "premier export / export à chaud (toutes tailles, temps écoulé)",
        [value](bool) { return value; }, 3);
  }
  if (has(5000)) {
    const double mb = at(5000)["peak_memory_mb"].get<double>();
    target(
        "mémoire maximale (5000), Mo", [mb](bool) { return mb; }, 80);
  }
  // The history targets, in elapsed time (through the server, one process per folder).
  const auto archive_ms = [&](std::size_t acts, const std::string& key) {
    return archives[std::to_string(acts)][key]["median_ms"].get<double>();
  };
  const auto fixed = [](double value) { return [value](bool) { return value; }; };
  const auto has_acts = [&](std::size_t acts) { return archives.contains(std::to_string(acts)); };
  if (has_acts(0) && has_acts(20000)) {
    target("GET / (20000 actes) / GET / (0 acte)",
           fixed(archive_ms(20000, "get_home") / archive_ms(0, "get_home")), 1.1);
  }
  if (has_acts(20000)) {
    target("GET …/versions (20000 actes), ms", fixed(archive_ms(20000, "get_versions")), 20);
    target("GET /corbeille (20000 actes), ms", fixed(archive_ms(20000, "get_trash")), 100);
    target("premier GET / à l’heure de la fenêtre / GET / suivant (20000 actes)",
           fixed(archive_ms(20000, "first_home_window") / archive_ms(20000, "later_home")), 2);
    target("mémoire maximale (20000 actes), Mo",
           fixed(archives["20000"]["peak_memory_mb"].get<double>()), 80);
  }
  if (has_acts(0)) {
    target("premier GET / à l’heure de la fenêtre / GET / suivant (0 acte)",
           fixed(archive_ms(0, "first_home_window") / archive_ms(0, "later_home")), 2);
  }
  report["targets"] = targets;

  table << "\n| Objectif | Temps écoulé | Temps processeur | Limite |\n|---|---|---|---|\n";
  for (const Json& t : targets) {
    char value[64];
    std::snprintf(value, sizeof value, "%.2f %s | %.2f %s", t["value"].get<double>(),
                  t["met"].get<bool>() ? "(tenu)" : "(non tenu)", t["cpu_value"].get<double>(),
                  t["cpu_met"].get<bool>() ? "(tenu)" : "(non tenu)");
    table << "| " << t["target"].get<std::string>() << " | " << value << " | "
          << t["limit"].get<double>() << " |\n";
  }
  report["table"] = table.str();
  std::cout << table.str() << std::flush;
  if (!options.out.empty()) {
    if (options.out.has_parent_path()) fs::create_directories(options.out.parent_path());
    std::ofstream(options.out) << report.dump(2) << '\n';
    std::cerr << "Résultats écrits dans " << options.out.string() << '\n';
  }
  return 0;
}

std::vector<std::size_t> parse_sizes(const std::string& text) {
  std::vector<std::size_t> sizes;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) sizes.push_back(std::stoul(part));
  return sizes;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  // As the program does, so that the memory measured is the program's.
  http::use_one_memory_arena();
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--child-collection") {
      const fs::path root = args[1];
      const Json info = read_json(root / "corpus.json");
      const Json results = measure_collection(root, info, std::stoul(args[3]));
      std::ofstream(args[2]) << results.dump(2);
      return 0;
    }
    // For profilers: one data folder, one GET target, a number of times.
    if (args.size() == 4 && args[0] == "--repeat-get") {
      auto app = velumo::web::create_app(fs::path(args[1]));
      const http::Client client(app->http());
      for (std::size_t i = 0, n = std::stoul(args[3]); i < n; ++i) {
        expect_status(client.get(args[2]), 200, args[2]);
      }
      return 0;
    }
    if (args.size() == 4 && args[0] == "--child-archives") {
      const fs::path root = args[1];
      const Json results =
          measure_archives(root, read_json(root / "corpus.json"), std::stoul(args[3]));
      std::ofstream(args[2]) << results.dump(2);
      return 0;
    }
    if (args.size() == 4 && args[0] == "--child-first-home") {
      std::ofstream(args[2])
          << first_home(args[1], std::chrono::milliseconds(std::stol(args[3]))).dump();
      return 0;
    }
    if (args.size() == 3 && args[0] == "--child-first-pdf") {
      std::ofstream(args[2]) << first_pdf(args[1]).dump();
      return 0;
    }
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) fail(args[i] + " needs a value");
        return args[++i];
      };
      if (args[i] == "--sizes") {
        options.sizes = parse_sizes(value());
      } else if (args[i] == "--runs") {
        options.runs = std::stoul(value());
      } else if (args[i] == "--process-runs") {
        options.process_runs = std::stoul(value());
      } else if (args[i] == "--seed") {
        options.seed = std::stoull(value());
      } else if (args[i] == "--archives") {
        options.archives = parse_sizes(value());
      } else if (args[i] == "--archive-lessons") {
        options.archive_lessons = std::stoul(value());
      } else if (args[i] == "--out") {
        options.out = value();
      } else {
        std::cerr << "usage: velumo_bench [--sizes 100,1000,5000] [--runs 7] [--process-runs 5] "
                     "[--seed N] [--archives 0,20000,50000] [--archive-lessons 1000] "
                     "[--out FILE.json]\n";
        return 2;
      }
    }
    return parent_main(options);
  } catch (const std::exception& e) {
    std::cerr << "velumo_bench: " << e.what() << '\n';
    return 1;
  }
}
