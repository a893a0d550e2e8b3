#pragma once
// Reads finished PDF files back with poppler-utils (pdfinfo, pdffonts, pdftotext, pdftoppm),
// started as processes, so that tests check what a reader of the file sees.

#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace pdf_probe {

// Runs `argv` directly (no shell) and returns its standard output; throws when it fails.
inline std::string run(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string result;
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return result;
}

// A PDF written to a temporary file for the poppler tools.
class Pdf {
 public:
  explicit Pdf(const std::string& bytes) : file_(dir_.path() / "doc.pdf") {
    std::ofstream(file_, std::ios::binary) << bytes;
  }
  const std::filesystem::path& file() const { return file_; }

  std::map<std::string, std::string> info() const {
    std::map<std::string, std::string> fields;
    std::istringstream lines(run({"pdfinfo", file_.string()}));
    std::string line;
    while (std::getline(lines, line)) {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      auto value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      fields[line.substr(0, colon)] = value;
    }
    return fields;
  }

  int pages() const { return std::stoi(info().at("Pages")); }

  // "{width} x {height} pts…" of each page, as pdfinfo gives it.
  std::vector<std::string> page_sizes() const {
    std::vector<std::string> sizes;
    std::istringstream lines(
        run({"pdfinfo", "-f", "1", "-l", std::to_string(pages()), file_.string()}));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.starts_with("Page ") || line.find(" size:") == std::string::npos) continue;
      auto value = line.substr(line.find(':') + 1);
      sizes.push_back(value.erase(0, value.find_first_not_of(' ')));
    }
    return sizes;
  }

  // One entry of the document outline (bookmarks), as pdftohtml -xml reads it.
  struct OutlineEntry {
    int level;  // 0 at the top
    int page;
    std::string title;
    bool operator==(const OutlineEntry&) const = default;
  };
  std::vector<OutlineEntry> outline() const {
    std::string xml = run({"pdftohtml", "-xml", "-i", "-q", "-stdout", file_.string()});
    std::vector<OutlineEntry> entries;
    int depth = 0;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
      if (xml.compare(at, 9, "<outline>") == 0) {
        ++depth;
      } else if (xml.compare(at, 10, "</outline>") == 0) {
        --depth;
      } else if (xml.compare(at, 5, "<item") == 0 && depth > 0) {
        auto close = xml.find('>', at);
        auto end = xml.find("</item>", close);
        if (close == std::string::npos || end == std::string::npos) break;
        std::string tag = xml.substr(at, close - at);
        entries.push_back({depth - 1, static_cast<int>(attribute(tag, "page")),
                           unescape(xml.substr(close + 1, end - close - 1))});
      }
    }
    return entries;
  }

  // pdffonts' table rows (after the two header lines).
  std::vector<std::string> fonts() const {
    std::vector<std::string> rows;
    std::istringstream lines(run({"pdffonts", file_.string()}));
    std::string line;
    int n = 0;
    while (std::getline(lines, line))
      if (n++ >= 2) rows.push_back(line);
    return rows;
  }

  // The text of one page (from 1) in content-stream order, as `pdftotext -raw` gives it.
  std::string raw_text(int page) const {
    auto p = std::to_string(page);
    return run({"pdftotext", "-raw", "-f", p, "-l", p, file_.string(), "-"});
  }
  std::string layout_text(int page) const {
    auto p = std::to_string(page);
    return run({"pdftotext", "-layout", "-f", p, "-l", p, file_.string(), "-"});
  }

  // The lines of `raw_text`, without the form feed that ends a page.
  std::vector<std::string> raw_lines(int page) const {
    std::vector<std::string> out;
    std::istringstream lines(raw_text(page));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\f') line.pop_back();
      if (!line.empty() && line.front() == '\f') line.erase(0, 1);
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }

  struct Word {
    std::string text;
    double x_min, y_min, x_max, y_max;  // points, from the top-left corner
  };

  // Every word of one page with its box.
  std::vector<Word> words(int page) const {
    auto p = std::to_string(page);
    std::string html = run({"pdftotext", "-bbox", "-f", p, "-l", p, file_.string(), "-"});
    std::vector<Word> out;
    const std::string open = "<word ";
    for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
      auto close = html.find('>', at);
      auto end = html.find("</word>", close);
      if (close == std::string::npos || end == std::string::npos) break;
      std::string tag = html.substr(at, close - at);
      out.push_back({unescape(html.substr(close + 1, end - close - 1)), attribute(tag, "xMin"),
                     attribute(tag, "yMin"), attribute(tag, "xMax"), attribute(tag, "yMax")});
    }
    return out;
  }

  // The first word equal to `text` on `page`; throws when there is none.
  Word word(int page, const std::string& text) const {
    for (const auto& w : words(page))
      if (w.text == text) return w;
    throw std::runtime_error("no word " + text + " on page " + std::to_string(page));
  }

  // Page `page` rendered at `dpi` by poppler; the PNG is written to `png` too when it is not
  // empty (for looking at it).
  struct Image {
    cairo_surface_t* surface;
    double scale;  // pixels per point
    ~Image() { cairo_surface_destroy(surface); }
    // The colour at a point given in PDF points, as 0xrrggbb.
    unsigned rgb(double x_pt, double y_pt) const {
      int x = static_cast<int>(x_pt * scale), y = static_cast<int>(y_pt * scale);
      cairo_surface_flush(surface);
      auto* data = cairo_image_surface_get_data(surface);
      int stride = cairo_image_surface_get_stride(surface);
      auto pixel = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      return pixel & 0xffffff;
    }
  };
  std::unique_ptr<Image> image(int page, int dpi) const {
    auto p = std::to_string(page);
    auto prefix = dir_.path() / ("page" + p);
    run({"pdftoppm", "-png", "-r", std::to_string(dpi), "-f", p, "-l", p, "-singlefile",
         file_.string(), prefix.string()});
    auto png = prefix.string() + ".png";
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("unreadable PNG " + png);
    auto img = std::make_unique<Image>();
    img->surface = surface;
    img->scale = dpi / 72.0;
    return img;
  }

 private:
  static double attribute(const std::string& tag, const std::string& name) {
    auto at = tag.find(name + "=\"");
    if (at == std::string::npos) throw std::runtime_error("no " + name + " in " + tag);
    return std::stod(tag.substr(at + name.size() + 2));
  }

  static std::string unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (auto [from, to] : entities) {
      for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
        s.replace(at, std::strlen(from), to);
    }
    return s;
  }

  velumo::support::TempDir dir_{"flow-test-"};
  std::filesystem::path file_;
};

}  // namespace pdf_probe
