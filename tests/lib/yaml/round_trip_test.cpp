// load(dump(doc)) == doc, types included, for many random documents built from texts that
// are hard to write: breaks of every kind, blanks at the edges, indicators, escapes, emoji,
// and texts that look like numbers, booleans, null or dates.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lib/yaml/yaml.h"
#include "tests/lib/yaml/same_document.h"

namespace {

using yaml::Document;
using yaml_test::same_document;

// Pieces that text() joins, up to seven at a time, so breaks, indicators and look-alike words land
// at the start, middle and end of texts and next to each other.
const std::vector<std::string> kFragments = {
    " ",
    "  ",
    "\n",
    "\n\n",
    "\r\n",
    "\r",
    "\t",
    "#",
    " #",
    "# ",
    ": ",
    ":",
    "-",
    "- ",
    "? ",
    "'",
    "''",
    "\"",
    "\\",
    "\\n",
    "😀",
    "🇨🇭",
    "\u0085",
    "\u2028",
    "\u2029",
    "\uFEFF",
    "\u00A0",
    "\x01",
    "\x1B",
    "\x7F",
    "\u0080",
    "\uFFFE",
    "é",
    "ß",
    "ÿ",
    "∑",
    "01",
    "2026",
    "0x1F",
    "1_000",
    "1:20",
    ".5",
    "-.inf",
    "1.0e+3",
    "yes",
    "No",
    "ON",
    "off",
    "y",
    "~",
    "null",
    "2026-08-17",
    "2026-08-17 10:20:30",
    "|",
    "|-",
    ">",
    "&a",
    "*a",
    "!!str",
    "!",
    "%",
    "@",
    "`",
    "{",
    "}",
    "[",
    "]",
    ",",
    "---",
    "...",
    "<<",
    "=",
    "a",
    "mot",
    "Leçon",
    "x y",
};

// Whole texts that matter on their own, not only as parts of longer ones.
const std::vector<std::string> kWholeTexts = {
    "",     " ",    "\n",    "01",   "1",   "yes", "no",     "on",         "y",
    "n",    "~",    "null",  "true", "-",   "<<",  "=",      "2026-08-17", ".5",
    "1:20", "0x1F", "1_000", "---",  "...", "#",   "\uFEFF", "a\n",        " a\n",
};

// Every choice comes from one seeded mt19937_64, so a given seed always yields the same sequence
// of documents.
class RandomDocuments {
 public:
  explicit RandomDocuments(std::uint64_t seed) : rng_(seed) {}

  // The top level is always an object or an array, never a bare scalar.
  Document document() { return collection(0); }

 private:
  // Uniform over 0 to n-1; n must be at least 1.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  // Four equally likely bands, none holding a surrogate, so every result encodes to valid UTF-8.
  char32_t random_code_point() {
    switch (below(4)) {
      case 0:
        // 0x20 to 0x7E, printable ASCII.
        return static_cast<char32_t>(0x20 + below(0x5F));
      case 1:
        return static_cast<char32_t>(0xA0 + below(0x200));
      case 2: {
        char32_t c = static_cast<char32_t>(0x100 + below(0xFFFE - 0x100));
        // c runs from 0x100 to 0xFFFD; a surrogate moves up by 0x800, so 0xD900 becomes 0xE100 and
        // the whole band lands in 0xE000 to 0xE7FF.
        return c >= 0xD800 && c <= 0xDFFF ? c + 0x800 : c;
      }
      default:
        // 0x10000 to 0x10FFFF, the planes beyond the first.
        return static_cast<char32_t>(0x10000 + below(0x100000));
    }
  }

  // U+00E9 takes the two-byte branch: 0xC0|(0xE9>>6) gives 0xC3, then 0x80|(0xE9&0x3F) gives 0xA9.
  static void append_utf8(std::string& out, char32_t c) {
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

  std::string text() {
    if (below(5) == 0) return kWholeTexts[below(kWholeTexts.size())];
    std::string out;
    // Zero to seven pieces, so the empty text also comes from here; each piece is a random code
    // point one time in three and a fragment otherwise.
    const std::size_t pieces = below(8);
    for (std::size_t i = 0; i < pieces; ++i) {
      if (below(3) == 0) {
        append_utf8(out, random_code_point());
      } else {
        out += kFragments[below(kFragments.size())];
      }
    }
    return out;
  }

  // Nine equally likely cases; the last three all give text, so a third of the scalars are
  // strings.
  Document scalar() {
    switch (below(9)) {
      case 0:
        return nullptr;
      case 1:
        return below(2) == 0;
      case 2:
        // Any 64-bit pattern as a signed integer, reaching both ends of int64.
        return static_cast<std::int64_t>(rng_());
      case 3:
        return static_cast<std::int64_t>(below(3000)) - 1000;
      case 4:
        // Unsigned values just below the maximum, too large for int64.
        return std::numeric_limits<std::uint64_t>::max() - below(10);
      case 5:
        // Random bits read as a double, so NaNs, infinities, subnormals and negative zero all turn
        // up.
        return std::bit_cast<double>(rng_());
      default:
        return text();
    }
  }

  // Half objects, half arrays, each with zero to five members; an object can end up smaller, as a
  // key drawn twice overwrites its earlier value.
  Document collection(int depth) {
    const std::size_t size = below(6);
    if (below(2) == 0) {
      Document m = Document::object();
      for (std::size_t i = 0; i < size; ++i) m[text()] = value(depth + 1);
      return m;
    }
    Document a = Document::array();
    for (std::size_t i = 0; i < size; ++i) a.push_back(value(depth + 1));
    return a;
  }

  Document value(int depth) {
    // A collection one time in three while depth is below 4, so collections nest at most four
    // levels deep.
    if (depth < 4 && below(3) == 0) return collection(depth);
    return scalar();
  }

  std::mt19937_64 rng_;
};

TEST(RoundTrip, RandomDocumentsReadBackUnchanged) {
  // The fixed seed makes any failing document reproducible from its index.
  RandomDocuments gen(20260817);
  for (int i = 0; i < 3000; ++i) {
    const Document doc = gen.document();
    const std::string out = yaml::dump(doc);
    Document back;
    // A syntax error fails the test with the dumped text instead of escaping it.
    try {
      back = yaml::load(out);
    } catch (const yaml::SyntaxError& e) {
      FAIL() << "document " << i << " unreadable: " << e.what() << "\n" << out;
    }
    ASSERT_TRUE(same_document(back, doc)) << "document " << i << ":\n" << out;
    // Dumping what was read back must give the same text byte for byte, so dump must be stable as
    // well as reversible.
    ASSERT_EQ(yaml::dump(back), out) << "document " << i;
  }
}

}  // namespace
