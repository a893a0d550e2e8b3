#include "app/web/render.h"

#include <fstream>
#include <iterator>
#include <kainjow/mustache.hpp>
#include <stdexcept>
#include <system_error>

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

}  // namespace

std::string render_template(const fs::path& templates_dir, std::string_view name,
                            const nlohmann::ordered_json& values) {
  if (!plain_file_name(name)) throw std::runtime_error("bad template name");
  if (!values.is_object() && !values.is_null()) {
    throw std::runtime_error("template values must be an object");
  }
  mustache::mustache page{read_template(templates_dir / name)};
  if (!page.is_valid()) {
    throw std::runtime_error("template " + std::string(name) + ": " + page.error_message());
  }

  mustache::data data =
      values.is_null() ? mustache::data(mustache::data::type::object) : to_data(values);
  std::error_code error;
  const fs::path partials = templates_dir / "partials";
  for (fs::directory_iterator it(partials, error), end; !error && it != end; it.increment(error)) {
    const fs::path file = it->path();
    if (file.extension() != ".html") continue;
    data.set(file.stem().string(), mustache::partial([file] { return read_template(file); }));
  }

  std::string html = page.render(data);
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
