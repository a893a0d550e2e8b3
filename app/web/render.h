#pragma once
// Page rendering: mustache templates from the resource folder's "templates", every value
// escaped for HTML unless a template writes it with triple braces.
//
// Values are given as JSON and read by the templates as lib/mustache says: objects and lists
// stay what they are; numbers print their decimal text; null, false and the empty text are
// false, so {{#error}}…{{/error}} shows nothing for an empty error, while a lone {{error}}
// prints the empty text either way.
//
// Every file "templates/partials/{name}.html" is a partial named {name}. Pages share their
// frame through three of them (see templates/README.md):
//   {{> layout_head}}  <title>…</title>  {{> layout_body}}  …page…  {{> layout_end}}
//
// Templates are read anew at each rendering (their parsed form is kept, keyed by their text),
// so nothing is read when the application is built and a fixed template takes effect without
// a restart. Safe to call from any thread.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velumo::web {

// Renders "templates_dir/name" with `values` (a JSON object). Throws std::runtime_error when
// `name` is not a plain file name, when the template or a partial cannot be read, or when a
// template is not valid mustache; the request then ends in the generic 500.
std::string render_template(const std::filesystem::path& templates_dir, std::string_view name,
                            const nlohmann::ordered_json& values);

// `document` as JSON text that can be placed inside <script type="application/json"> with
// triple braces: "<", ">" and "&" are written as \u escapes, so no value can close the script
// element, and U+2028/U+2029 as well.
std::string script_json(const nlohmann::ordered_json& document);

}  // namespace velumo::web
