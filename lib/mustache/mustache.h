#pragma once
// Mustache templates rendered straight from JSON values, without building a second tree of the
// data first.
//
// The dialect is the one the pages were written against (kainjow's mustache, which the tests
// use as the reference), including its line rule: a line whose output is empty or only spaces
// and tabs is left out, its line break too, when a section tag took effect on it.
//
// Values, as the templates see them:
//   - objects are contexts, lists repeat a section once per item;
//   - non-empty text prints (escaped for HTML with {{name}}, as is with {{{name}}} or {{&name}});
//   - numbers print their JSON text;
//   - true opens a section; false, null, the empty text and the empty list do not, and open
//     an inverted section {{^name}} instead, as does a name found nowhere;
//   - a name is looked up from the innermost context outwards; "a.b" looks up a, then b in
//     it, in each context in turn; "." is the innermost context itself.
// Comments {{! … }} and set-delimiter tags {{=<% %>=}} are understood. A partial tag
// {{> name}} renders the text of the value `name` as a template, in place (a caller with
// partial files splices them into the text before parsing).
//
// A parsed Template is immutable: rendering it from several threads at once is safe.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mustache {

// A template that is not valid mustache: an unclosed tag or section, an end tag that opens
// nothing, a malformed set-delimiter tag. what() says which and where (a byte offset).
class SyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Template {
 public:
  // Throws SyntaxError.
  explicit Template(std::string_view text);
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;
  ~Template();

  // Appends the rendering of the template with `data` (the outermost context) to `out`.
  void render(const nlohmann::ordered_json& data, std::string& out) const;
  std::string render(const nlohmann::ordered_json& data) const;

  struct Node;

 private:
  std::vector<Node> nodes_;
};

// `text` with &, <, >, " and ' written as HTML entities, appended to `out`. The pages write
// the apostrophe as "&apos;"; a caller whose replies have always said "&#39;" passes it.
void append_html_escaped(std::string_view text, std::string& out,
                         std::string_view apostrophe = "&apos;");

}  // namespace mustache
