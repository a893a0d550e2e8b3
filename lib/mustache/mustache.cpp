/*
 * Parses mustache text into a tree of nodes once, then renders that tree against JSON contexts.
 * Parser scans the input byte by byte. It tracks the current delimiters, a stack of node lists for
 * where the next node goes, and a stack of open sections. Section nodes own their content as
 * children. Renderer walks the tree with a stack of context pointers for name lookup, plus the
 * output offset where the current line began, so end_line can drop a blank line that a section tag
 * touched. Partials are parsed from data at render time with the default delimiters.
 */
#include "lib/mustache/mustache.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace mustache {

using Json = nlohmann::ordered_json;

// One parsed element. Consecutive plain bytes share one text node, and each line break is a node
// of its own, so the renderer can apply its line rule at every break.
struct Template::Node {
  enum class Kind {
    kText,
    kLineBreak,
    kVariable,
    kRawVariable,
    kSection,
    kInvertedSection,
    kPartial
  };
  Kind kind = Kind::kText;
  std::string text;               // the text, the line break, or the name as written
  // Set only for names holding a dot, never for "." itself or for partials, whose names are looked
  // up whole.
  bool dotted = false;            // the name holds a dot: looked up along `path`
  std::vector<std::string> path;  // the name split at its dots
  std::vector<Node> children;     // a section's content
  // Parsing only: where the tag starts, and whether an end tag closed it with its own name.
  std::size_t position = 0;
  // An end tag with another name still closes the section but leaves this false, and
  // first_unclosed later reports that section.
  bool closed_by_own_name = false;
};

namespace {

using Node = Template::Node;
using Kind = Node::Kind;

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// "a.b.c" → a, b, c. Like reading lines: "a..b" has an empty part, "a." ends after "a".
std::vector<std::string> split_at_dots(std::string_view name) {
  std::vector<std::string> parts;
  while (!name.empty()) {
    const std::size_t dot = name.find('.');
    parts.emplace_back(name.substr(0, dot));
    // A name ending in a dot stops after its last part ("a." gives only "a"). A leading dot gives
    // an empty first part (".a" gives "", "a").
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return parts;
}

struct Delimiters {
  std::string open = "{{";
  std::string close = "}}";
  // Triple tags {{{ }}} are recognised only while these defaults are in force.
  bool are_braces() const { return open == "{{" && close == "}}"; }
};

// "=<% %>=" → "<%" and "%>". False when malformed.
bool read_delimiters(std::string_view contents, Delimiters& delimiters) {
  // Contents arrive trimmed and start with '='. Five bytes is the shortest well-formed tag, "=a
  // b=", and the substr drops both '=' signs.
  if (contents.size() < 5 || contents.back() != '=') return false;
  const std::string_view inner = trim(contents.substr(1, contents.size() - 2));
  const std::size_t space = inner.find(' ');
  if (space == std::string_view::npos) return false;
  // Several spaces may separate the two delimiters; close starts at the first non-space after the
  // first space.
  const std::size_t next = inner.find_first_not_of(' ', space + 1);
  if (next == std::string_view::npos) return false;
  const std::string_view open = inner.substr(0, space), close = inner.substr(next);
  // A delimiter holding '=' or whitespace is refused. Neither delimiter can be empty, because
  // inner is trimmed and close starts at a non-space.
  const auto valid = [](std::string_view delimiter) {
    return std::none_of(delimiter.begin(), delimiter.end(),
                        [](char c) { return c == '=' || is_space(c); });
  };
  if (!valid(open) || !valid(close)) return false;
  delimiters.open = open;
  delimiters.close = close;
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view input) : input_(input) {}

  std::vector<Node> parse() {
    std::vector<Node> root;
    open_.push_back(&root);
    // Each step consumes a whole tag, one line break, or one plain byte. The opening delimiter is
    // tested first, so its bytes never end up as text.
    for (std::size_t at = 0; at < input_.size();) {
      if (input_.compare(at, delimiters_.open.size(), delimiters_.open) == 0) {
        at = read_tag(at);
      } else if (const std::size_t length = line_break_at(at)) {
        Node line_break;
        line_break.kind = Kind::kLineBreak;
        line_break.text = input_.substr(at, length);
        append(std::move(line_break));
        at += length;
      } else {
        std::vector<Node>& nodes = *open_.back();
        // A new text node starts only after a non-text node, so a run of plain bytes becomes a
        // single node.
        if (nodes.empty() || nodes.back().kind != Kind::kText) nodes.push_back(Node{});
        nodes.back().text += input_[at++];
      }
    }
    // A section still open at the end, or one closed under another name, is reported with the
    // offset of the first such section's opening tag.
    if (const Node* unclosed = first_unclosed(root)) {
      fail("Unclosed section \"" + unclosed->text + "\" at ", unclosed->position);
    }
    return root;
  }

 private:
  std::size_t line_break_at(std::size_t at) const {
    // "\r\n" counts as one two-byte break, and a lone "\r" or "\n" as a one-byte break. The text
    // is kept so the renderer writes the break as it was.
    if (input_.compare(at, 2, "\r\n") == 0) return 2;
    return input_[at] == '\n' || input_[at] == '\r' ? 1 : 0;
  }

  void append(Node node) { open_.back()->push_back(std::move(node)); }

  [[noreturn]] static void fail(const std::string& what, std::size_t position) {
    // The message ends with the byte offset, as in "Unclosed tag at 12".
    throw SyntaxError(what + std::to_string(position));
  }

  // Reads the tag that starts at `start`; returns where the text after it starts.
  std::size_t read_tag(std::size_t start) {
    std::size_t contents_at = start + delimiters_.open.size();
    // A third brace right after "{{" makes a triple tag, closed by "}}}", whose value prints
    // unescaped.
    const bool triple = delimiters_.are_braces() && contents_at < input_.size() &&
                        input_[contents_at] == delimiters_.open.front();
    const std::string_view close = triple ? std::string_view("}}}") : delimiters_.close;
    if (triple) ++contents_at;
    // The search starts after the opening delimiter. For "{{a}}", "}}" is found at 3, the contents
    // are "a" and after is 5.
    const std::size_t end = input_.find(close, contents_at);
    if (end == std::string_view::npos) fail("Unclosed tag at ", start);
    const std::string_view contents = trim(input_.substr(contents_at, end - contents_at));
    const std::size_t after = end + close.size();

    // A set-delimiter tag is itself closed by the old close delimiter; the new pair applies from
    // `after` on.
    if (!contents.empty() && contents.front() == '=') {
      if (!read_delimiters(contents, delimiters_)) fail("Invalid set delimiter tag at ", start);
      return after;
    }
    // A triple tag takes its whole contents as the name, so "{{{#a}}}" names "#a".
    const char sigil = triple || contents.empty() ? '\0' : contents.front();
    // Only a known sigil is stripped, with the spaces after it: "{{# a }}" names "a".
    const std::string_view name =
        std::string_view("#^/>&!").find(sigil) == std::string_view::npos || sigil == '\0'
            ? contents
            : trim(contents.substr(1));
    if (sigil == '!') return after;  // a comment
    if (sigil == '/') {
      close_section(name, start);
      return after;
    }
    Node node;
    node.kind = triple || sigil == '&' ? Kind::kRawVariable
                : sigil == '#'         ? Kind::kSection
                : sigil == '^'         ? Kind::kInvertedSection
                : sigil == '>'         ? Kind::kPartial
                                       : Kind::kVariable;
    node.text = name;
    node.position = start;
    node.dotted =
        node.kind != Kind::kPartial && node.text != "." && node.text.find('.') != std::string::npos;
    if (node.dotted) node.path = split_at_dots(node.text);
    const bool opens = node.kind == Kind::kSection || node.kind == Kind::kInvertedSection;
    append(std::move(node));
    // The section's children now receive the following nodes. These pointers stay valid because,
    // until the section closes, only its own children or deeper lists grow, so the parent list
    // holding the node does not reallocate.
    if (opens) {
      open_.push_back(&open_.back()->back().children);
      // open_[size-2] is the parent list that has just received the section node.
      sections_.push_back(&open_[open_.size() - 2]->back());
    }
    return after;
  }

  void close_section(std::string_view name, std::size_t position) {
    // Any end tag closes the innermost section, whatever its name; a mismatch is only recorded
    // here.
    if (sections_.empty()) fail("Unopened section \"" + std::string(name) + "\" at ", position);
    sections_.back()->closed_by_own_name = sections_.back()->text == name;
    sections_.pop_back();
    open_.pop_back();
  }

  // The first section, outer before inner, that no end tag with its name closed.
  static const Node* first_unclosed(const std::vector<Node>& nodes) {
    // Depth-first in document order, so an outer section is reported before any inside it.
    for (const Node& node : nodes) {
      if (node.kind != Kind::kSection && node.kind != Kind::kInvertedSection) continue;
      if (!node.closed_by_own_name) return &node;
      if (const Node* inner = first_unclosed(node.children)) return inner;
    }
    return nullptr;
  }

  std::string_view input_;
  Delimiters delimiters_;
  std::vector<std::vector<Node>*> open_;  // where the next node goes, innermost last
  std::vector<Node*> sections_;           // the open sections, innermost last
};

const Json* member(const Json& context, const std::string& key) {
  // Non-objects have no members, so a lookup in a list item that is text or a number falls through
  // to outer contexts.
  if (!context.is_object()) return nullptr;
  const auto found = context.find(key);
  return found == context.end() ? nullptr : &*found;
}

// False, null and the empty text are false; so is anything that is no JSON value proper.
bool is_false(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return false;
    case Json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case Json::value_t::boolean:
      return !value.get<bool>();
    // Null, binary and discarded values fall here.
    default:
      return true;
  }
}

class Renderer {
 public:
  // The first line starts at the current end of `out`, because rendering appends to whatever `out`
  // already holds.
  Renderer(const Json& data, std::string& out) : out_(out), line_start_(out.size()) {
    contexts_.push_back(&data);
  }

  void render(const std::vector<Node>& nodes) {
    walk(nodes);
    // The last line may have no break; ending it with an empty break still applies the line rule
    // to it.
    end_line({});
  }

 private:
  void walk(const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
      switch (node.kind) {
        case Kind::kText:
          out_ += node.text;
          break;
        case Kind::kLineBreak:
          end_line(node.text);
          break;
        case Kind::kVariable:
        case Kind::kRawVariable:
          // A name found nowhere prints nothing. kVariable asks for HTML escaping.
          if (const Json* value = lookup(node)) print(*value, node.kind == Kind::kVariable);
          break;
        case Kind::kSection:
        case Kind::kInvertedSection: {
          const Json* value = lookup(node);
          // A value is shown when it was found, is not false by is_false and is not an empty list.
          // A section renders when its value is shown, an inverted section when it is not.
          const bool shown = value && !is_false(*value) && !(value->is_array() && value->empty());
          if (shown == (node.kind == Kind::kSection)) section(node, value);
          break;
        }
        case Kind::kPartial:
          partial(node);
          break;
      }
    }
  }

  // A line ends: it is left out, with its break, when a section took effect on it and it
  // printed nothing but spaces and tabs.
  void end_line(std::string_view line_break) {
    const bool blank = std::all_of(out_.begin() + static_cast<std::ptrdiff_t>(line_start_),
                                   out_.end(), [](char c) { return c == ' ' || c == '\t'; });
    if (section_tag_ && blank) {
      // Cutting back to line_start_ removes the spaces, and the break is never appended.
      out_.resize(line_start_);
    } else {
      out_ += line_break;
    }
    line_start_ = out_.size();
    // The flag covers one line only, so the next line starts unmarked.
    section_tag_ = false;
  }

  void section(const Node& node, const Json* value) {
    const auto once = [&](const Json* context) {
      // The flag is set before the children so the opening tag's line counts, and again after so
      // the end tag's line counts even if the children ended lines. With a true,
      // "{{#a}}\nx\n{{/a}}\n" renders "x\n".
      section_tag_ = true;
      // A null value, as for an inverted section on a missing name, pushes nothing. Any other
      // value, even false, becomes the innermost context.
      if (context) contexts_.push_back(context);
      walk(node.children);
      if (context) contexts_.pop_back();
      section_tag_ = true;
    };
    // A non-empty list runs the content once per item, with that item as the context; anything
    // else runs it once.
    if (value && value->is_array() && !value->empty()) {
      for (const Json& item : *value) once(&item);
    } else {
      once(value);
    }
  }

  // A partial tag left in the text names a value whose text is rendered as a template, in
  // place, on the current line.
  void partial(const Node& node) {
    // The innermost context that has the name decides. If its value is neither text nor a number,
    // nothing is rendered.
    for (auto context = contexts_.rbegin(); context != contexts_.rend(); ++context) {
      if (const Json* found = member(**context, node.text)) {
        // The partial's text is parsed on every render, with default delimiters, and walked with
        // the current contexts. A syntax error in it throws SyntaxError out of render.
        if (found->is_string() || found->is_number()) walk(Parser(text_of(*found)).parse());
        return;
      }
    }
  }

  const Json* lookup(const Node& node) const {
    // "." is the innermost context itself, whatever its type.
    if (node.text == ".") return contexts_.back();
    for (auto context = contexts_.rbegin(); context != contexts_.rend(); ++context) {
      if (!node.dotted) {
        if (const Json* found = member(**context, node.text)) return found;
        continue;
      }
      // A dotted name must resolve along its whole path within one context, or the search moves
      // outward. With {"a":{"b":1}} outside {"a":{}}, "a.b" fails inside and yields 1 from
      // outside.
      const Json* found = *context;
      for (const std::string& part : node.path) {
        if (!(found = member(*found, part))) break;
      }
      if (found) return found;
    }
    return nullptr;
  }

  void print(const Json& value, bool escaped) {
    if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      if (escaped) {
        append_html_escaped(text, out_);
      } else {
        out_ += text;
      }
    } else if (value.is_number()) {
      // Numbers print their JSON text; booleans, null, objects and lists print nothing.
      out_ += value.dump();
    }
  }

  static std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
  }

  std::string& out_;
  std::size_t line_start_;
  bool section_tag_ = false;
  std::vector<const Json*> contexts_;  // innermost last
};

}  // namespace

// All parsing happens here, so a Template that exists holds a well-formed tree.
Template::Template(std::string_view text) : nodes_(Parser(text).parse()) {}
// These are defined here, where Node is complete, because the vector of Node needs the full type.
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;
Template::~Template() = default;

void Template::render(const Json& data, std::string& out) const {
  Renderer(data, out).render(nodes_);
}

std::string Template::render(const Json& data) const {
  std::string out;
  render(data, out);
  return out;
}

void append_html_escaped(std::string_view text, std::string& out, std::string_view apostrophe) {
  static constexpr std::string_view special = "&<>\"'";
  // Each run of ordinary bytes is copied in one append, then the entity for the special byte that
  // ends the run.
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find_first_of(special, at);
    // When next is npos, the count next - at reaches past the end, so substr copies the rest.
    out.append(text.substr(at, next - at));
    if (next == std::string_view::npos) return;
    switch (text[next]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Of the special bytes only the apostrophe is left here, and its spelling comes from the
      // caller.
      default:
        out += apostrophe;
        break;
    }
    at = next + 1;
  }
}

}  // namespace mustache
