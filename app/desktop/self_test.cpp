/*
 * Drives a freshly built application through the in-process client on a temporary folder. run
 * creates a lesson, edits it, and checks that the edit archives the old version and that a stale
 * revision is refused. It then exports a lesson PDF and a weekly PDF, checks that both are saved,
 * and fetches window assets and the weekly page. Each step goes through check, which throws at the
 * first failure. self_test_main turns the outcome into one JSON line or an error message.
 */
#include "app/desktop/self_test.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "app/common/data_layout.h"
#include "app/lessons/lesson.h"
#include "app/web/create_app.h"
#include "lib/files/files.h"
#include "lib/http/client.h"

namespace velumo::desktop {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Reported whole on success. These are fixed labels, not a record of which steps ran.
const std::vector<std::string> kChecks = {"window assets", "YAML save/load", "revision and archive",
                                          "lesson PDF",    "weekly PDF",     "cantonal calendars"};

// Keeps an error reply from flooding the message. Escaping can make each byte up to four
// characters long.
constexpr std::size_t kExcerptBytes = 500;

// The self-test folder, removed at the end of the run whether it succeeded or not.
class SelfTestFolder {
 public:
  SelfTestFolder() : path_(files::make_temp_dir("velumo-self-test-")) {}
  ~SelfTestFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  SelfTestFolder(const SelfTestFolder&) = delete;
  SelfTestFolder& operator=(const SelfTestFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The first bytes of a reply as a quoted byte string: printable ASCII stands for itself,
// everything else (and the quote and backslash) is escaped.
std::string excerpt(std::string_view body) {
  std::string out = "\"";
  // substr takes the whole body when it is shorter than the limit, and nothing when it is empty.
  for (unsigned char c : body.substr(0, kExcerptBytes)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Holds the backslash, the x, two hex digits and the terminator; byte 0xe9 becomes \xe9.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out + "\"";
}

// Compares the extension with its dot, as in ".yaml". Without subfolders it counts only files
// directly inside the folder. With subfolders it counts only files exactly one level down and
// ignores the top level. A missing folder ends the iteration and counts 0.
std::size_t count_files(const fs::path& folder, std::string_view extension, bool in_subfolders) {
  std::size_t count = 0;
  std::error_code error;
  auto counts = [&](const fs::directory_entry& entry) {
    return entry.path().extension() == extension;
  };
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!in_subfolders) {
      if (counts(entry)) ++count;
      continue;
    }
    if (!entry.is_directory()) continue;
    for (const auto& inner : fs::directory_iterator(entry.path(), error)) {
      if (counts(inner)) ++count;
    }
  }
  return count;
}

// Checks only the leading signature, not the whole document.
bool is_pdf(const std::string& body) { return body.starts_with("%PDF-"); }

}  // namespace

void check(bool condition, const std::string& message) {
  if (!condition) throw std::runtime_error("Autotest échoué : " + message);
}

SelfTestResult run() {
  SelfTestFolder folder;
  auto app = web::create_app(folder.path());
  const http::Client client(app->http());

  Json lesson = lessons::EMPTY_LESSON;
  Json& general = lesson["general"];
  general["title"] = "Essai autonome";
  general["sequence"] = "Essai";
  general["subject"] = "Français";
  general["lesson_number"] = "1";
  general["week_number"] = "1";
  general["planning_year"] = "2026";

  check(client.get("/").status == 200, "accueil");
  check(client.get("/setup").status == 200, "écran de choix du dossier");

  // at() throws if the reply lacks slug or revision, and self_test_main reports that like a failed
  // check.
  const http::Response created = client.post_json("/api/lessons", Json{{"lesson", lesson}});
  check(created.status == 200, "création de fiche");
  const Json reply = created.json();
  const std::string slug = reply.at("slug").get<std::string>();
  const std::string revision = reply.at("revision").get<std::string>();

  check(client.get("/lesson/" + slug).status == 200, "ouverture de fiche");

  general["level"] = "9H";
  // The change carries the revision returned at creation, so the first post succeeds and archives
  // the earlier version, and the identical second post must be refused with 409 as stale.
  const Json change = {{"lesson", lesson}, {"slug", slug}, {"revision", revision}};
  check(client.post_json("/api/lessons", change).status == 200, "modification de fiche");
  check(count_files(layout::archives_dir(folder.path()), ".yaml", true) == 1,
        "archivage avant modification");
  check(client.post_json("/api/lessons", change).status == 409, "refus d’une révision périmée");

  // Here the lesson is posted bare, not wrapped under "lesson".
  const http::Response lesson_pdf = client.post_json("/pdf", lesson);
  check(lesson_pdf.status == 200, "/pdf : " + excerpt(lesson_pdf.body));
  check(is_pdf(lesson_pdf.body), "/pdf : PDF invalide");

  const http::Response week_pdf =
      client.post_json("/pdf/planner", Json{{"year", 2026}, {"week", 1}, {"canton", "fr"}});
  check(week_pdf.status == 200, "/pdf/planner : " + excerpt(week_pdf.body));
  check(is_pdf(week_pdf.body), "/pdf/planner : PDF invalide");
  // Both exports must have written one file each, directly in the exports folder.
  check(count_files(layout::exports_dir(folder.path()), ".pdf", false) == 2,
        "enregistrement des PDF");

  check(client.get("/static/teaching-tools.js").status == 200, "ressources de la fenêtre");
  check(client.get("/static/flags/vd.svg").status == 200, "drapeaux");
  check(client.get("/semainier?year=2026&week=1").status == 200, "semainier");

  // ok is always true here, because any failure has already thrown.
  return SelfTestResult{true, kChecks};
}

std::string result_line(const SelfTestResult& result) {
  // Written by hand for the exact separators: ", " between items and ": " after keys.
  std::string line = "{\"ok\": ";
  line += result.ok ? "true" : "false";
  line += ", \"checks\": [";
  for (std::size_t i = 0; i < result.checks.size(); ++i) {
    if (i > 0) line += ", ";
    // dump() quotes and escapes each label, giving for example {"ok": true, "checks": ["window
    // assets", "YAML save/load", ...]}.
    line += Json(result.checks[i]).dump();
  }
  line += "]}";
  return line;
}

int self_test_main() {
  try {
    const SelfTestResult result = run();
    // Flushed so that the line is written out before the process returns.
    std::cout << result_line(result) << '\n' << std::flush;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}

}  // namespace velumo::desktop
