// Loading: libyaml's events are composed into a node graph (anchors shared, not copied),
// which is then turned into a Document with YAML 1.1 resolution, tags, merge keys and limits.

#include <yaml.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/yaml/scalar.h"
#include "lib/yaml/yaml.h"

namespace yaml {
namespace {

using detail::PlainType;

// Beyond the values written in the stream, aliases may add at most this many values: enough
// for any sensible reuse, far too few for an exponential "billion laughs" expansion.
constexpr std::size_t kMaxAliasValues = 100'000;
// Nesting deeper than this is refused rather than risking the stack.
constexpr int kMaxDepth = 256;
// Streams needing more repairs than this (see Repair) are refused as libyaml refuses them.
constexpr int kMaxRepairs = 256;

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

std::string with_position(const std::string& message, int line, int column) {
  if (line <= 0) return "YAML illisible : " + message;
  return "YAML illisible, ligne " + std::to_string(line) + ", colonne " + std::to_string(column) +
         " : " + message;
}

struct Node {
  enum class Kind { kScalar, kSequence, kMapping, kAlias };
  Kind kind = Kind::kScalar;
  std::string tag;                    // empty when the node has none
  std::string text;                   // scalar content
  bool plain = false;                 // a plain scalar without tag: resolved implicitly
  std::vector<const Node*> children;  // items, or keys and values alternating
  const Node* target = nullptr;       // what an alias names
  bool complete = false;
  int line = 0;
  int column = 0;
};

// Tags in messages are shown the way they are usually written.
std::string short_tag(const std::string& tag) {
  if (tag.compare(0, kTagPrefix.size(), kTagPrefix) == 0) {
    return "!!" + tag.substr(kTagPrefix.size());
  }
  return tag;
}

[[noreturn]] void fail_at(const Node& node, const std::string& message) {
  throw SyntaxError(message, node.line, node.column);
}

// libyaml refuses two things that YAML 1.1 reads, and that the stream can be mended for without
// changing what it means: a block scalar whose first content line has a tab after its
// indentation (libyaml takes the tab for indentation; an explicit indentation indicator, worked
// out as a YAML 1.1 reader would, lets it read the line), and a directive other than %YAML and
// %TAG before the document (YAML 1.1 ignores it; a comment in its place is ignored alike). The
// parser throws a Repair where it meets one, and load() reads the mended stream again.
struct Repair {
  std::size_t offset;  // where the stream changes
  std::size_t erase;   // bytes taken away there
  std::string insert;  // and put in their place
  bool directive;      // a directive made a comment: the document must start with "---"
  SyntaxError error;   // libyaml's own refusal, for when no more repairs are allowed
};

bool is_utf16(std::string_view bytes) {
  return bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                               (static_cast<unsigned char>(bytes[0]) == 0xFE &&
                                static_cast<unsigned char>(bytes[1]) == 0xFF));
}

// The length of the line break at `i` as libyaml counts breaks (CR LF, CR, LF, NEL, LS, PS),
// or 0.
std::size_t break_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  if (s[i] == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
  if (s[i] == '\n') return 1;
  if (s.compare(i, 2, "\xC2\x85") == 0) return 2;
  if (s.compare(i, 3, "\xE2\x80\xA8") == 0 || s.compare(i, 3, "\xE2\x80\xA9") == 0) return 3;
  return 0;
}

// The byte offset of the start of line `line` (from 0) of UTF-8 `s`, a byte order mark
// skipped; npos when there are fewer lines.
std::size_t line_start(std::string_view s, std::size_t line) {
  std::size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (std::size_t n = 0; n < line; ++n) {
    for (;;) {
      if (i >= s.size()) return std::string_view::npos;
      if (const std::size_t b = break_at(s, i)) {
        i += b;
        break;
      }
      ++i;
    }
  }
  return i;
}

// The line of `s` that starts at `start`, without its break.
std::string_view line_at(std::string_view s, std::size_t start) {
  std::size_t end = start;
  while (end < s.size() && break_at(s, end) == 0) ++end;
  return s.substr(start, end - start);
}

// The byte offset of character `column` (from 0) of line `line`; npos when there is none.
std::size_t offset_of_mark(std::string_view s, std::size_t line, std::size_t column) {
  std::size_t i = line_start(s, line);
  for (std::size_t c = 0; c < column && i < s.size(); ++c) {
    if (break_at(s, i)) return std::string_view::npos;
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i < s.size() ? i : std::string_view::npos;
}

class Parser {
 public:
  explicit Parser(std::string_view bytes) : bytes_(bytes) {
    if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
    // libyaml asserts on a null input pointer, which an empty string_view may carry.
    static constexpr char kNothing = 0;
    const char* data = bytes.empty() ? &kNothing : bytes.data();
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(data),
                                 bytes.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event; the caller deletes it. Throws SyntaxError when the stream is unreadable.
  yaml_event_t next() {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser_, &event)) fail();
    return event;
  }

 private:
  [[noreturn]] void fail() {
    if (parser_.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
    std::string problem = parser_.problem ? parser_.problem : "erreur inconnue";
    if (parser_.context) problem = std::string(parser_.context) + ", " + problem;
    if (parser_.error == YAML_READER_ERROR) {
      auto [line, column] = position_of_offset(parser_.problem_offset);
      throw SyntaxError("encodage invalide (" + problem + ")", line, column);
    }
    SyntaxError error(problem, static_cast<int>(parser_.problem_mark.line) + 1,
                      static_cast<int>(parser_.problem_mark.column) + 1);
    if (parser_.error == YAML_SCANNER_ERROR && parser_.problem && parser_.context &&
        !is_utf16(bytes_)) {
      const std::string_view context = parser_.context;
      const std::string_view what = parser_.problem;
      if (context == "while scanning a block scalar" &&
          what == "found a tab character where an indentation space is expected") {
        if (auto repair = tab_led_block_scalar(error)) throw *repair;
      }
      if (context == "while scanning a directive" && what == "found unknown directive name") {
        if (auto repair = unknown_directive(error)) throw *repair;
      }
    }
    throw error;
  }

  // The block scalar starts at the context mark ("|" or ">"), the tab at the problem mark.
  // YAML 1.1 takes for the scalar's indentation the spaces before the tab (at least one more
  // than the enclosing block's, and no fewer than those of the blank lines above), which an
  // indentation indicator can state: "|" becomes "|2" for a tab after two spaces at the top.
  std::optional<Repair> tab_led_block_scalar(const SyntaxError& error) const {
    const std::size_t header_line = parser_.context_mark.line;
    const std::size_t tab_line = parser_.problem_mark.line;
    const std::size_t column = parser_.problem_mark.column;
    const std::size_t header = offset_of_mark(bytes_, header_line, parser_.context_mark.column);
    if (header == std::string_view::npos || (bytes_[header] != '|' && bytes_[header] != '>')) {
      return std::nullopt;
    }
    for (std::size_t i = header + 1; i < bytes_.size() && (bytes_[i] == '+' || bytes_[i] == '-' ||
                                                           (bytes_[i] >= '0' && bytes_[i] <= '9'));
         ++i) {
      if (bytes_[i] != '+' && bytes_[i] != '-') return std::nullopt;  // indentation was given
    }
    const int enclosing = std::max(parser_.indent, 0);
    const long increment = static_cast<long>(column) - enclosing;
    if (increment < 1 || increment > 9) return std::nullopt;
    for (std::size_t line = header_line + 1; line <= tab_line; ++line) {
      const std::size_t start = line_start(bytes_, line);
      if (start == std::string_view::npos) return std::nullopt;
      const std::string_view text = line_at(bytes_, start);
      const std::size_t spaces = std::min(text.find_first_not_of(' '), text.size());
      if (line == tab_line ? spaces != column || spaces >= text.size() || text[spaces] != '\t'
                           : spaces != text.size() || spaces > column) {
        return std::nullopt;
      }
    }
    return Repair{header + 1, 0, std::to_string(increment), false, error};
  }

  // An unknown directive of the document (only comments, blank lines and other directives
  // above it) becomes a comment.
  std::optional<Repair> unknown_directive(const SyntaxError& error) const {
    const std::size_t line = parser_.context_mark.line;
    const std::size_t at = line_start(bytes_, line);
    if (at == std::string_view::npos || at >= bytes_.size() || bytes_[at] != '%') {
      return std::nullopt;
    }
    for (std::size_t above = 0; above < line; ++above) {
      const std::string_view text = line_at(bytes_, line_start(bytes_, above));
      const std::size_t first = text.find_first_not_of(" \t");
      if (first != std::string_view::npos && text[first] != '#' && text[0] != '%') {
        return std::nullopt;
      }
    }
    return Repair{at, 1, "#", true, error};
  }

  // Reader errors carry a byte offset only; lines and columns are counted in characters.
  std::pair<int, int> position_of_offset(std::size_t offset) const {
    offset = std::min(offset, bytes_.size());
    const bool utf16 = is_utf16(bytes_);
    int line = 1;
    int column = 1;
    if (utf16) {
      const bool little = static_cast<unsigned char>(bytes_[0]) == 0xFF;
      for (std::size_t i = 2; i + 1 < offset; i += 2) {
        const unsigned lo = static_cast<unsigned char>(bytes_[little ? i : i + 1]);
        const unsigned hi = static_cast<unsigned char>(bytes_[little ? i + 1 : i]);
        const unsigned unit = hi << 8 | lo;
        if (unit == '\n') {
          ++line;
          column = 1;
        } else if (unit < 0xDC00 || unit > 0xDFFF) {
          ++column;
        }
      }
      return {line, column};
    }
    for (std::size_t i = 0; i < offset; ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes_[i]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    return {line, column};
  }

  std::string_view bytes_;
  yaml_parser_t parser_;
};

struct Event {
  yaml_event_t e;
  ~Event() { yaml_event_delete(&e); }
};

const char* text_of(const yaml_char_t* s) { return reinterpret_cast<const char*>(s); }

// Turns the event stream of at most one document into a node graph.
class Composer {
 public:
  // The root of the document, or nullptr for an empty stream.
  // With `explicit_start` (a directive was made a comment), the document must begin with
  // "---", as after any directive.
  const Node* compose(std::string_view bytes, bool explicit_start) {
    Parser parser(bytes);
    const Node* root = nullptr;
    bool document_seen = false;
    std::vector<Node*> open;
    for (;;) {
      Event ev{parser.next()};
      const yaml_event_t& e = ev.e;
      const int line = static_cast<int>(e.start_mark.line) + 1;
      const int column = static_cast<int>(e.start_mark.column) + 1;
      switch (e.type) {
        case YAML_STREAM_START_EVENT:
        case YAML_NO_EVENT:
          break;
        case YAML_STREAM_END_EVENT:
          if (explicit_start && !document_seen) {
            throw SyntaxError("une directive doit être suivie de « --- »", line, column);
          }
          return root;
        case YAML_DOCUMENT_START_EVENT:
          if (document_seen) {
            throw SyntaxError("le fichier contient plus d’un document", line, column);
          }
          if (explicit_start && e.data.document_start.implicit) {
            throw SyntaxError("une directive doit être suivie de « --- »", line, column);
          }
          document_seen = true;
          anchors_.clear();
          break;
        case YAML_DOCUMENT_END_EVENT:
          break;
        case YAML_ALIAS_EVENT: {
          const std::string name = text_of(e.data.alias.anchor);
          auto it = anchors_.find(name);
          if (it == anchors_.end()) {
            throw SyntaxError("alias sans ancre : *" + name, line, column);
          }
          if (!it->second->complete) {
            throw SyntaxError("alias récursif : *" + name, line, column);
          }
          Node& n = make(Node::Kind::kAlias, line, column);
          n.target = it->second;
          n.complete = true;
          attach(open, root, n);
          break;
        }
        case YAML_SCALAR_EVENT: {
          const auto& s = e.data.scalar;
          Node& n = make(Node::Kind::kScalar, line, column);
          if (s.tag) n.tag = text_of(s.tag);
          n.text.assign(text_of(s.value), s.length);
          n.plain = s.tag == nullptr && s.style == YAML_PLAIN_SCALAR_STYLE;
          n.complete = true;
          if (s.anchor) anchors_[text_of(s.anchor)] = &n;
          attach(open, root, n);
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
          const yaml_char_t* tag = seq ? e.data.sequence_start.tag : e.data.mapping_start.tag;
          const yaml_char_t* anchor =
              seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
          if (static_cast<int>(open.size()) >= kMaxDepth) {
            throw SyntaxError("imbrication trop profonde", line, column);
          }
          Node& n = make(seq ? Node::Kind::kSequence : Node::Kind::kMapping, line, column);
          if (tag) n.tag = text_of(tag);
          if (anchor) anchors_[text_of(anchor)] = &n;
          attach(open, root, n);
          open.push_back(&n);
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          open.back()->complete = true;
          open.pop_back();
          break;
      }
    }
  }

  std::size_t node_count() const { return nodes_.size(); }

 private:
  Node& make(Node::Kind kind, int line, int column) {
    Node& n = nodes_.emplace_back();
    n.kind = kind;
    n.line = line;
    n.column = column;
    return n;
  }

  static void attach(std::vector<Node*>& open, const Node*& root, const Node& n) {
    if (open.empty()) {
      root = &n;
    } else {
      open.back()->children.push_back(&n);
    }
  }

  std::deque<Node> nodes_;
  std::map<std::string, Node*> anchors_;
};

const Node& deref(const Node* n) { return n->kind == Node::Kind::kAlias ? *n->target : *n; }

// Builds the Document from the node graph.
class Builder {
 public:
  explicit Builder(std::size_t budget) : budget_(budget) {}

  Document build(const Node* at, int depth) {
    if (depth > kMaxDepth) fail_at(*at, "imbrication trop profonde");
    spend(at);
    const Node* outer_alias = alias_;
    if (at->kind == Node::Kind::kAlias) alias_ = at;
    const Node& n = deref(at);
    Document out;
    switch (n.kind) {
      case Node::Kind::kScalar:
        out = scalar(n);
        break;
      case Node::Kind::kSequence:
        check_collection_tag(n, "seq");
        out = Document::array();
        for (const Node* item : n.children) out.push_back(build(item, depth + 1));
        break;
      case Node::Kind::kMapping:
        out = mapping(n, depth);
        break;
      case Node::Kind::kAlias:
        fail_at(n, "alias d’alias");
    }
    alias_ = outer_alias;
    return out;
  }

 private:
  static void check_collection_tag(const Node& n, std::string_view kind) {
    if (n.tag.empty() || n.tag == "!") return;
    if (n.tag.size() == kTagPrefix.size() + kind.size() &&
        n.tag.compare(0, kTagPrefix.size(), kTagPrefix) == 0 &&
        n.tag.compare(kTagPrefix.size(), kind.size(), kind) == 0) {
      return;
    }
    fail_at(n, "étiquette non prise en charge ici : " + short_tag(n.tag));
  }

  static bool is_merge_key(const Node& key) {
    if (key.kind != Node::Kind::kScalar) return false;
    return (key.plain && key.text == "<<") || key.tag == std::string(kTagPrefix) + "merge";
  }

  Document mapping(const Node& n, int depth) {
    check_collection_tag(n, "map");
    // Merged entries come first and the mapping's own entries after them, so that its own
    // keys win; a key keeps the place of its first occurrence and the value of its last.
    std::vector<std::pair<std::string, Document>> merged;
    std::vector<std::pair<std::string, Document>> own;
    for (std::size_t i = 0; i + 1 < n.children.size(); i += 2) {
      const Node* key = n.children[i];
      const Node* value = n.children[i + 1];
      if (is_merge_key(deref(key))) {
        spend(key);
        merge(*key, value, depth, merged);
        continue;
      }
      own.emplace_back(key_text(key, depth), build(value, depth + 1));
    }
    Document out = Document::object();
    for (auto* list : {&merged, &own}) {
      for (auto& [k, v] : *list) out[k] = std::move(v);
    }
    return out;
  }

  void merge(const Node& key, const Node* value, int depth,
             std::vector<std::pair<std::string, Document>>& merged) {
    const Node& v = deref(value);
    auto take = [&](const Node* source) {
      Document m = build(source, depth + 1);
      for (auto& [k, val] : m.items()) merged.emplace_back(k, std::move(val));
    };
    if (v.kind == Node::Kind::kMapping) {
      take(value);
    } else if (v.kind == Node::Kind::kSequence) {
      check_collection_tag(v, "seq");
      // Earlier mappings of the list take precedence over later ones.
      for (auto it = v.children.rbegin(); it != v.children.rend(); ++it) {
        if (deref(*it).kind != Node::Kind::kMapping) {
          fail_at(**it, "la clé de fusion « << » attend des correspondances");
        }
        take(*it);
      }
    } else {
      fail_at(key, "la clé de fusion « << » attend une correspondance ou une liste");
    }
  }

  std::string key_text(const Node* key, int depth) {
    const Node& k = deref(key);
    // "=" is the YAML 1.1 value key; as a key a safe loader takes it for the text "=".
    if (k.kind == Node::Kind::kScalar && k.plain && k.text == "=") {
      spend(key);
      return k.text;
    }
    Document d = build(key, depth + 1);
    if (!d.is_string()) fail_at(*key, "clé non textuelle");
    return d.get<std::string>();
  }

  // Counts one more value; past the budget the alias being expanded is blamed.
  void spend(const Node* at) {
    if (budget_ == 0) fail_at(alias_ ? *alias_ : *at, "trop de valeurs produites par les alias");
    --budget_;
  }

  static Document scalar(const Node& n) {
    try {
      if (n.tag.empty()) {
        if (!n.plain) return n.text;
        switch (detail::classify_plain(n.text)) {
          case PlainType::kNull:
            return nullptr;
          case PlainType::kBool:
            return detail::make_bool(n.text);
          case PlainType::kInt:
            return detail::make_int(n.text);
          case PlainType::kFloat:
            return detail::make_float(n.text);
          case PlainType::kTimestamp:
            return detail::make_timestamp(n.text, true);
          case PlainType::kMerge:
            fail_at(n, "clé de fusion « << » employée comme valeur");
          case PlainType::kValue:
            fail_at(n, "clé de valeur « = » employée comme valeur");
          case PlainType::kStr:
            return n.text;
        }
      }
      if (n.tag == "!") return n.text;
      if (n.tag.compare(0, kTagPrefix.size(), kTagPrefix) == 0) {
        const std::string name = n.tag.substr(kTagPrefix.size());
        if (name == "str") return n.text;
        if (name == "null") return detail::make_null(n.text);
        if (name == "bool") return detail::make_bool(n.text);
        if (name == "int") return detail::make_int(n.text);
        if (name == "float") return detail::make_float(n.text);
        if (name == "timestamp") return detail::make_timestamp(n.text, false);
      }
    } catch (const detail::ScalarError& e) {
      fail_at(n, e.what());
    }
    fail_at(n, "étiquette non prise en charge : " + short_tag(n.tag));
  }

  std::size_t budget_;
  const Node* alias_ = nullptr;  // the innermost alias being expanded
};

// Builds the document straight from the events, without the node graph, when the stream
// holds no anchor, alias, tag or merge key, and reads without error: every file this system
// writes. Gives nullopt for anything else, which then takes the full road, the only one that
// words errors. Both roads give the same document.
class DirectBuilder {
 public:
  std::optional<Document> build(std::string_view bytes) {
    try {
      Parser parser(bytes);
      for (;;) {
        Event ev{parser.next()};
        const yaml_event_t& e = ev.e;
        switch (e.type) {
          case YAML_STREAM_START_EVENT:
          case YAML_NO_EVENT:
          case YAML_DOCUMENT_END_EVENT:
            break;
          case YAML_STREAM_END_EVENT:
            if (!open_.empty()) return std::nullopt;
            return root_ ? std::move(*root_) : Document(nullptr);
          case YAML_DOCUMENT_START_EVENT:
            if (document_seen_) return std::nullopt;
            document_seen_ = true;
            break;
          case YAML_ALIAS_EVENT:
            return std::nullopt;
          case YAML_SCALAR_EVENT: {
            const auto& sc = e.data.scalar;
            if (sc.tag || sc.anchor) return std::nullopt;
            std::string text(text_of(sc.value), sc.length);
            const bool plain = sc.style == YAML_PLAIN_SCALAR_STYLE;
            if (!open_.empty() && open_.back().mapping && !open_.back().key) {
              if (plain && text != "=" && detail::classify_plain(text) != PlainType::kStr) {
                return std::nullopt;  // a key that is not text, or a merge key
              }
              open_.back().key = std::move(text);
              break;
            }
            std::optional<Document> value = scalar(std::move(text), plain);
            if (!value) return std::nullopt;
            add(std::move(*value));
            break;
          }
          case YAML_SEQUENCE_START_EVENT:
          case YAML_MAPPING_START_EVENT: {
            const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
            if (seq ? (e.data.sequence_start.tag || e.data.sequence_start.anchor)
                    : (e.data.mapping_start.tag || e.data.mapping_start.anchor)) {
              return std::nullopt;
            }
            if (static_cast<int>(open_.size()) >= kMaxDepth) return std::nullopt;
            // A collection used as a key is not text.
            if (!open_.empty() && open_.back().mapping && !open_.back().key) return std::nullopt;
            open_.push_back({seq ? Document::array() : Document::object(), !seq, std::nullopt, {}});
            break;
          }
          case YAML_SEQUENCE_END_EVENT:
          case YAML_MAPPING_END_EVENT: {
            if (open_.empty()) return std::nullopt;
            Document done = finish(open_.back());
            open_.pop_back();
            add(std::move(done));
            break;
          }
        }
      }
    } catch (const SyntaxError&) {
      return std::nullopt;
    }
  }

 private:
  struct Open {
    Document value;  // a sequence's items (a mapping's come with `finish`)
    bool mapping;
    std::optional<std::string> key;  // a mapping's key waiting for its value
    // A mapping's members, kept here until its end: the document's own object type holds
    // constant keys, so every growth of it would copy the members (nested ones included).
    std::vector<std::pair<std::string, Document>> members;
  };

  static Document finish(Open& open) {
    if (!open.mapping) return std::move(open.value);
    Document object = Document::object();
    auto& target = object.get_ref<Document::object_t&>();
    target.reserve(open.members.size());
    for (auto& [key, value] : open.members) target.emplace_back(std::move(key), std::move(value));
    return object;
  }

  // As Builder::scalar for a scalar without tag.
  static std::optional<Document> scalar(std::string text, bool plain) {
    if (!plain) return Document(std::move(text));
    try {
      switch (detail::classify_plain(text)) {
        case PlainType::kNull:
          return Document(nullptr);
        case PlainType::kBool:
          return detail::make_bool(text);
        case PlainType::kInt:
          return detail::make_int(text);
        case PlainType::kFloat:
          return detail::make_float(text);
        case PlainType::kTimestamp:
          return detail::make_timestamp(text, true);
        case PlainType::kMerge:
        case PlainType::kValue:
          return std::nullopt;
        case PlainType::kStr:
          return Document(std::move(text));
      }
    } catch (const detail::ScalarError&) {
    }
    return std::nullopt;
  }

  void add(Document value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return;
    }
    Open& top = open_.back();
    if (!top.mapping) {
      top.value.push_back(std::move(value));
      return;
    }
    // A repeated key keeps its first place and takes the last value, as Builder::mapping.
    const auto same = std::find_if(top.members.begin(), top.members.end(),
                                   [&](const auto& member) { return member.first == *top.key; });
    if (same != top.members.end()) {
      same->second = std::move(value);
    } else {
      top.members.emplace_back(std::move(*top.key), std::move(value));
    }
    top.key.reset();
  }

  std::vector<Open> open_;
  std::optional<Document> root_;
  bool document_seen_ = false;
};

}  // namespace

SyntaxError::SyntaxError(const std::string& message, int line, int column)
    : std::runtime_error(with_position(message, line, column)), line_(line), column_(column) {}

namespace {

Document load_once(std::string_view bytes, bool explicit_start) {
  if (!explicit_start) {
    if (std::optional<Document> direct = DirectBuilder().build(bytes)) return std::move(*direct);
  }
  Composer composer;
  const Node* root = composer.compose(bytes, explicit_start);
  if (root == nullptr) return nullptr;
  Builder builder(composer.node_count() + kMaxAliasValues);
  return builder.build(root, 0);
}

}  // namespace

Document load(std::string_view bytes) {
  std::string mended;
  std::string_view text = bytes;
  bool explicit_start = false;
  for (int repairs = 0;; ++repairs) {
    try {
      return load_once(text, explicit_start);
    } catch (const Repair& repair) {
      // Each repair reads the stream again: a bound keeps a stream of many from costing more
      // than a few hundred readings.
      if (repairs == kMaxRepairs) throw repair.error;
      std::string next(text);
      next.replace(repair.offset, repair.erase, repair.insert);
      mended = std::move(next);
      text = mended;
      explicit_start = explicit_start || repair.directive;
    }
  }
}

bool is_timestamp(const Document& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kTimestampSubtype;
}

}  // namespace yaml
