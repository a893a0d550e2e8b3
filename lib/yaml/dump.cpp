// Writing: a small block-style writer. libyaml's emitter is not used because it escapes
// characters outside the Basic Multilingual Plane and has no idea which texts would read back
// as numbers, booleans or dates; here every text gets the plainest style that reads back as
// the very same text.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/yaml/scalar.h"
#include "lib/yaml/yaml.h"

namespace yaml {
namespace {

using detail::PlainType;

// A simple key must end within 1024 characters of its start for a reader to find its ':'.
constexpr std::size_t kMaxSimpleKeyBytes = 1000;

// Decodes UTF-8; throws std::invalid_argument on anything that is not well-formed.
std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto bad = [] { throw std::invalid_argument("texte UTF-8 invalide"); };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      bad();
    }
    if (i + extra >= s.size()) bad();
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) bad();
      cp = cp << 6 | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) bad();
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Characters a YAML reader accepts in a stream as they are.
bool is_printable(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
         (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Line breaks other than the line feed: a reader normalises or folds them.
bool is_special_break(char32_t c) { return c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A byte order mark inside a text is invisible and easily lost by editors and readers (which
// skip it at the start of a line), so it is always written as an escape.
constexpr char32_t kBom = 0xFEFF;

// Whether the characters of a text can be written as they are outside double quotes.
bool raw_writable(const std::vector<char32_t>& cps, bool allow_line_feed, bool allow_tab) {
  for (char32_t c : cps) {
    if (!is_printable(c) || is_special_break(c) || c == kBom) return false;
    if (c == '\n' && !allow_line_feed) return false;
    if (c == '\t' && !allow_tab) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Texts that YAML 1.1 reads as text but that other readers, or a person, could take for a
// number, a boolean or null: they are quoted as well.
bool looks_typed(std::string_view s) {
  static const char* const kWords[] = {"y",    "n",     "yes",  "no", "on",   "off",
                                       "true", "false", "null", "~",  ".inf", ".nan"};
  const std::string lower = ascii_lower(s);
  for (const char* w : kWords) {
    if (lower == w) return true;
  }
  if (is_digit(s[0])) return true;
  if ((s[0] == '+' || s[0] == '-' || s[0] == '.') && s.size() > 1 &&
      (is_digit(s[1]) || s[1] == '.')) {
    return true;
  }
  return false;
}

bool plain_allowed(std::string_view s, const std::vector<char32_t>& cps) {
  if (s.empty()) return false;
  if (detail::classify_plain(s) != PlainType::kStr || looks_typed(s)) return false;
  if (!raw_writable(cps, false, false)) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s.front()) != std::string_view::npos) return false;
  if (s.back() == ':') return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) {
    return false;
  }
  // Document markers, should the text stand alone.
  if (s.substr(0, 3) == "..." || s.substr(0, 3) == "---") return false;
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string double_quoted(const std::vector<char32_t>& cps) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char32_t c : cps) {
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case 0x00:
        out += "\\0";
        continue;
      case 0x07:
        out += "\\a";
        continue;
      case 0x08:
        out += "\\b";
        continue;
      case 0x09:
        out += "\\t";
        continue;
      case 0x0A:
        out += "\\n";
        continue;
      case 0x0B:
        out += "\\v";
        continue;
      case 0x0C:
        out += "\\f";
        continue;
      case 0x0D:
        out += "\\r";
        continue;
      case 0x1B:
        out += "\\e";
        continue;
      case 0x85:
        out += "\\N";
        continue;
      case 0x2028:
        out += "\\L";
        continue;
      case 0x2029:
        out += "\\P";
        continue;
      default:
        break;
    }
    if (is_printable(c) && c != kBom) {
      append_utf8(out, c);
    } else if (c < 0x100) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  out += '"';
  return out;
}

bool contains(const std::vector<char32_t>& cps, char32_t c) {
  for (char32_t x : cps) {
    if (x == c) return true;
  }
  return false;
}

// A single-line scalar: plain, single-quoted or double-quoted.
std::string inline_scalar(std::string_view s, const std::vector<char32_t>& cps) {
  if (plain_allowed(s, cps)) return std::string(s);
  if (raw_writable(cps, false, false) && !contains(cps, '\'')) return "'" + std::string(s) + "'";
  return double_quoted(cps);
}

// A literal block reads back byte for byte when it holds no character needing an escape, no
// break other than line feeds, and at least one line with something on it.
bool literal_allowed(std::string_view s, const std::vector<char32_t>& cps) {
  if (s.find('\n') == std::string_view::npos) return false;
  if (!raw_writable(cps, true, true)) return false;
  return s.find_first_not_of('\n') != std::string_view::npos;
}

class Writer {
 public:
  std::string take() { return std::move(out_); }

  // Where a value goes: a whole document, after "key:", or after "- " / "? " / ": ".
  enum class Slot { kTop, kAfterKey, kAfterIndicator };

  // Writes `v` owned by a collection at column `indent`; ends with a line feed.
  void value(const Document& v, int indent, Slot slot) {
    const std::string lead = slot == Slot::kTop ? "" : " ";
    switch (v.type()) {
      case Document::value_t::object:
        if (v.empty()) {
          out_ += lead + "{}\n";
        } else if (slot == Slot::kAfterKey) {
          out_ += '\n';
          mapping(v, indent + 2, false);
        } else {
          out_ += lead;
          mapping(v, slot == Slot::kTop ? 0 : indent + 2, slot != Slot::kTop);
        }
        return;
      case Document::value_t::array:
        if (v.empty()) {
          out_ += lead + "[]\n";
        } else if (slot == Slot::kAfterKey) {
          out_ += '\n';
          sequence(v, indent + 2, false);
        } else {
          out_ += lead;
          sequence(v, slot == Slot::kTop ? 0 : indent + 2, slot != Slot::kTop);
        }
        return;
      case Document::value_t::string:
        out_ += lead;
        text(v.get_ref<const std::string&>(), indent);
        return;
      default:
        out_ += lead + scalar(v) + "\n";
        return;
    }
  }

 private:
  void mapping(const Document& m, int indent, bool first_inline) {
    bool first = true;
    for (const auto& [key, v] : m.items()) {
      if (!(first && first_inline)) out_ += std::string(indent, ' ');
      first = false;
      const auto cps = decode_utf8(key);
      std::string k = inline_scalar(key, cps);
      if (k.size() <= kMaxSimpleKeyBytes) {
        out_ += k + ":";
        value(v, indent, Slot::kAfterKey);
      } else {
        out_ += "? " + k + "\n" + std::string(indent, ' ') + ":";
        value(v, indent, Slot::kAfterIndicator);
      }
    }
  }

  void sequence(const Document& a, int indent, bool first_inline) {
    bool first = true;
    for (const auto& item : a) {
      if (!(first && first_inline)) out_ += std::string(indent, ' ');
      first = false;
      out_ += "-";
      value(item, indent, Slot::kAfterIndicator);
    }
  }

  // A text owned by a collection at column `indent`; a block's lines go two columns deeper.
  void text(const std::string& s, int indent) {
    const auto cps = decode_utf8(s);
    if (!literal_allowed(s, cps)) {
      out_ += inline_scalar(s, cps) + "\n";
      return;
    }
    std::string_view body = s;
    std::size_t trailing = 0;
    while (trailing < body.size() && body[body.size() - 1 - trailing] == '\n') ++trailing;
    const char* chomp = trailing == 0 ? "-" : trailing == 1 ? "" : "+";
    if (trailing > 0) body.remove_suffix(1);
    out_ += "|";
    // Leading blanks or breaks would be taken for indentation: state it instead.
    if (s[0] == ' ' || s[0] == '\t' || s[0] == '\n') out_ += "2";
    out_ += chomp;
    out_ += '\n';
    const std::string pad(indent + 2, ' ');
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = body.find('\n', start);
      std::string_view line =
          body.substr(start, end == std::string_view::npos ? body.npos : end - start);
      if (!line.empty()) {
        out_ += pad;
        out_ += line;
      }
      out_ += '\n';
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  static std::string scalar(const Document& v) {
    switch (v.type()) {
      case Document::value_t::null:
        return "null";
      case Document::value_t::boolean:
        return v.get<bool>() ? "true" : "false";
      case Document::value_t::number_integer:
        return std::to_string(v.get<std::int64_t>());
      case Document::value_t::number_unsigned:
        return std::to_string(v.get<std::uint64_t>());
      case Document::value_t::number_float:
        return float_text(v.get<double>());
      case Document::value_t::binary:
        return timestamp_text(v);
      default:
        throw std::invalid_argument("valeur impossible à écrire en YAML");
    }
  }

  // The shortest text that reads back as the same double, in a form that YAML 1.1 resolves
  // as a float: it needs a point, and an exponent needs its sign.
  static std::string float_text(double d) {
    if (std::isnan(d)) return ".nan";
    if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ptr);
    const std::size_t e = s.find('e');
    const std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') == std::string::npos) {
      s.insert(e == std::string::npos ? s.size() : e, ".0");
    }
    return s;
  }

  static std::string timestamp_text(const Document& v) {
    if (!is_timestamp(v)) throw std::invalid_argument("donnée binaire impossible à écrire en YAML");
    const auto& bytes = v.get_binary();
    const std::string s(bytes.begin(), bytes.end());
    if (detail::classify_plain(s) == PlainType::kTimestamp && detail::is_valid_timestamp(s, true)) {
      return s;
    }
    if (detail::is_valid_timestamp(s, false)) return "!!timestamp " + double_quoted(decode_utf8(s));
    throw std::invalid_argument("date invalide : " + s);
  }

  std::string out_;
};

}  // namespace

std::string dump(const Document& doc) {
  Writer w;
  w.value(doc, 0, Writer::Slot::kTop);
  return w.take();
}

}  // namespace yaml
