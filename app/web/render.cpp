#include "app/web/render.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "lib/mustache/mustache.h"
#include "lib/threads/mutex.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;

std::string read_template(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("template not readable: " + path.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("template not readable: " + path.string());
  return text;
}

bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Every partial tag "{{> name}}" replaced by the text of "partials/{name}.html", partials within
// partials too. The library would parse a partial anew each time a tag is met (once per item
// of a list), which costs more than the rest of a page. Rendering the spliced text gives the
// same output, since a partial renders in its caller's context and on its caller's line. A
// tag naming no partial file renders nothing, as the library does.
std::string expand_partials(const fs::path& partials_dir, std::string_view text, int depth = 0) {
  constexpr int deepest = 8;
  constexpr std::string_view open = "{{>", close = "}}";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0;;) {
    const std::size_t tag = text.find(open, at);
    const std::size_t end = tag == std::string_view::npos ? tag : text.find(close, tag);
    if (end == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, tag - at));
    std::string_view name = text.substr(tag + open.size(), end - tag - open.size());
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    const fs::path file = partials_dir / (std::string(name) + ".html");
    std::error_code error;
    if (plain_file_name(name) && fs::is_regular_file(file, error)) {
      if (depth == deepest)
        throw std::runtime_error("partials nested too deeply: " + file.string());
      out += expand_partials(partials_dir, read_template(file), depth + 1);
    }
    at = end + close.size();
  }
}

// Parsed templates are kept by path together with the text they were parsed from, so a
// template changed on disk is parsed again at its next use, and shared by the requests that
// render them at the same time.
class ParsedTemplates {
 public:
  std::shared_ptr<const mustache::Template> get(const std::string& path, std::string source) {
    {
      const threads::MutexLock lock(mutex_);
      const auto found = parsed_.find(path);
      if (found != parsed_.end() && found->second.source == source) return found->second.page;
    }
    auto page = std::make_shared<const mustache::Template>(source);  // throws SyntaxError
    const threads::MutexLock lock(mutex_);
    // A handful of templates per resource folder; only tests use many folders.
    if (parsed_.size() >= 64 && !parsed_.count(path)) parsed_.clear();
    parsed_[path] = Entry{std::move(source), page};
    return page;
  }

 private:
  struct Entry {
    std::string source;
    std::shared_ptr<const mustache::Template> page;
  };
  threads::Mutex mutex_;
  std::unordered_map<std::string, Entry> parsed_ GUARDED_BY(mutex_);
};

ParsedTemplates& parsed_templates() {
  static ParsedTemplates templates;
  return templates;
}

}  // namespace

std::string render_template(const fs::path& templates_dir, std::string_view name,
                            const nlohmann::ordered_json& values) {
  if (!plain_file_name(name)) throw std::runtime_error("bad template name");
  if (!values.is_object() && !values.is_null()) {
    throw std::runtime_error("template values must be an object");
  }
  const fs::path path = templates_dir / name;
  std::shared_ptr<const mustache::Template> page;
  try {
    page = parsed_templates().get(path.string(),
                                  expand_partials(templates_dir / "partials", read_template(path)));
  } catch (const mustache::SyntaxError& error) {
    throw std::runtime_error("template " + std::string(name) + ": " + error.what());
  }
  std::string html;
  html.reserve(64 * 1024);
  static const nlohmann::ordered_json no_values = nlohmann::ordered_json::object();
  page->render(values.is_null() ? no_values : values, html);
  return html;
}

std::string script_json(const nlohmann::ordered_json& document) {
  const std::string text =
      document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace velumo::web
