#include "app/web/render.h"

#include <fstream>
#include <iterator>
#include <kainjow/mustache.hpp>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "lib/threads/mutex.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
namespace mustache = kainjow::mustache;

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

// Built in place: the library's set() and push_back() copy their argument, which would copy
// every nested value once per level above it.
mustache::data to_data(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      mustache::data object{mustache::data::type::object};
      for (const auto& [key, member] : value.items()) object[key] = to_data(member);
      return object;
    }
    case nlohmann::json::value_t::array: {
      mustache::data list{mustache::data::type::list};
      // The library only hands out a const view of a list it owns (and never shares).
      auto& items = const_cast<mustache::list&>(list.list_value());
      items.reserve(value.size());
      for (const auto& item : value) items.push_back(to_data(item));
      return list;
    }
    case nlohmann::json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return text.empty() ? mustache::data(false) : mustache::data(text);
    }
    case nlohmann::json::value_t::boolean:
      return mustache::data(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return mustache::data(value.dump());
    default:
      return mustache::data(false);
  }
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

// Parsing a template costs milliseconds (the library copies its tree as it grows), copying a
// parsed one a few microseconds. Parsed templates are kept by path together with the text
// they were parsed from, so a template changed on disk is parsed again at its next use.
class ParsedTemplates {
 public:
  mustache::mustache get(const std::string& path, std::string source) {
    std::shared_ptr<const Entry> kept;
    {
      const threads::MutexLock lock(mutex_);
      const auto found = parsed_.find(path);
      if (found != parsed_.end()) kept = found->second;
    }
    if (kept && kept->source == source) return kept->page;
    mustache::mustache page(source);
    if (!page.is_valid()) return page;
    auto entry = std::make_shared<const Entry>(Entry{std::move(source), std::move(page)});
    {
      const threads::MutexLock lock(mutex_);
      // A handful of templates per resource folder; only tests use many folders.
      if (parsed_.size() >= 64 && !parsed_.count(path)) parsed_.clear();
      parsed_[path] = entry;
    }
    return entry->page;
  }

 private:
  struct Entry {
    std::string source;
    mustache::mustache page;
  };
  threads::Mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> parsed_ GUARDED_BY(mutex_);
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
  mustache::mustache page = parsed_templates().get(
      path.string(), expand_partials(templates_dir / "partials", read_template(path)));
  if (!page.is_valid()) {
    throw std::runtime_error("template " + std::string(name) + ": " + page.error_message());
  }

  const mustache::data data =
      values.is_null() ? mustache::data(mustache::data::type::object) : to_data(values);
  std::string html;
  html.reserve(64 * 1024);
  page.render(data, [&html](const std::string& piece) { html += piece; });
  if (!page.is_valid()) {
    throw std::runtime_error("template " + std::string(name) + ": " + page.error_message());
  }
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
