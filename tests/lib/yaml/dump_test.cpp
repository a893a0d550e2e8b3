/*
 * Checks yaml::dump, which writes a Document as YAML text. The tests cover block style in member
 * order, quoting that keeps a text from reading back as a number, boolean, null, timestamp, key or
 * syntax, and literal block scalars with chomping and indentation indicators. They also check that
 * values YAML cannot hold are refused. Most cases compare the exact output, then load it back with
 * yaml::load and require same_document against the original, so each checks both the chosen form
 * and the round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "lib/yaml/yaml.h"
#include "tests/lib/yaml/same_document.h"

namespace {

using yaml::Document;
using yaml_test::same_document;

// Members come out in the order they were set, with nested mappings indented two spaces. "01" and
// the empty text are single-quoted, while non-ASCII text and the emoji are written raw. Text
// without a final newline becomes "|-" and text with one becomes "|". Empty collections take the
// flow forms "{}" and "[]", even as a list item.
TEST(Dump, WritesALessonInBlockStyleInDocumentOrder) {
  Document lesson = Document::object();
  lesson["version"] = 1;
  lesson["general"] = {{"title", "S1 · L2 : Fractions 😀"},
                       {"sequence", "Module A"},
                       {"lesson_number", "01"},
                       {"week_number", ""},
                       {"subject", "Français"},
                       {"duration", "45 min"},
                       {"planning_year", 2026},
                       {"planning_hidden", false}};
  lesson["launch"] = {{"objective", "Première ligne\nDeuxième ligne"}, {"previous_link", "yes"}};
  lesson["activities"] = {{{"title", "Jeu"}, {"procedure", "Étape 1\nÉtape 2\n"}},
                          Document::object()};
  lesson["summary"] = Document::object();
  lesson["metacognition"] = Document::array();
  const std::string want =
      "version: 1\n"
      "general:\n"
      "  title: 'S1 · L2 : Fractions 😀'\n"
      "  sequence: Module A\n"
      "  lesson_number: '01'\n"
      "  week_number: ''\n"
      "  subject: Français\n"
      "  duration: '45 min'\n"
      "  planning_year: 2026\n"
      "  planning_hidden: false\n"
      "launch:\n"
      "  objective: |-\n"
      "    Première ligne\n"
      "    Deuxième ligne\n"
      "  previous_link: 'yes'\n"
      "activities:\n"
      "  - title: Jeu\n"
      "    procedure: |\n"
      "      Étape 1\n"
      "      Étape 2\n"
      "  - {}\n"
      "summary: {}\n"
      "metacognition: []\n";
  const std::string got = yaml::dump(lesson);
  EXPECT_EQ(got, want);
  // The exact text is checked first, then that the text reads back as the same document.
  EXPECT_TRUE(same_document(yaml::load(got), lesson));
}

// Unquoted, "01" would resolve to the integer 1. Quoting keeps it a string.
TEST(Dump, TextZeroOneReadsBackAsText) {
  const Document general = {{"lesson_number", "01"}, {"week_number", "3"}};
  const Document back = yaml::load(yaml::dump(general));
  ASSERT_TRUE(back.at("lesson_number").is_string());
  EXPECT_EQ(back.at("lesson_number"), "01");
  EXPECT_TRUE(same_document(back, general));
}

// Each of these, written unquoted, would read back as something else or not at all.
TEST(Dump, QuotesTextsThatAPlainScalarWouldChange) {
  // Each text is a number, boolean, null, timestamp, merge or value key, indicator, document
  // marker, surrounding whitespace, or a control or special Unicode character. A plain scalar
  // would change or break every one of them.
  const char* const texts[] = {
      "1",
      "01",
      "08",
      "2026",
      "0x1F",
      "0b101",
      "1_000",
      "1:20",
      "190:20:30",
      "+5",
      ".5",
      "1.0e+3",
      "1e3",
      ".inf",
      "-.inf",
      ".NaN",
      "-.5",
      "yes",
      "No",
      "ON",
      "off",
      "y",
      "N",
      "true",
      "FALSE",
      "null",
      "Null",
      "~",
      "",
      "2026-08-17",
      "2026-08-17 10:20:30",
      "2026-13-45",
      "<<",
      "=",
      "-",
      "- a",
      "-a",
      "?",
      "? a",
      ":",
      ": a",
      "a: b",
      "a:",
      "a #b",
      "#x",
      " lead",
      "trail ",
      "  ",
      "&a",
      "*a",
      "!x",
      "!!int 1",
      "|",
      ">",
      "'",
      "'a'",
      "\"",
      "%YAML",
      "@x",
      "`x",
      "[a]",
      "]",
      "{a: 1}",
      "}",
      ",x",
      "---",
      "...",
      "--- a",
      "tab\there",
      "\t",
      "\x01",
      "\x7f",
      "\u0085",
      "\u2028",
      "\u2029",
      "\uFEFF",
      "a\uFEFFb",
      "\uFFFE",
      "a\rb",
      "9H",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Document doc = {{"v", text}};
    const std::string out = yaml::dump(doc);
    // Only the plain form is ruled out here; which quoting is chosen is not checked.
    EXPECT_NE(out, "v: " + std::string(text) + "\n");
    EXPECT_TRUE(same_document(yaml::load(out), doc)) << out;
  }
}

// These texts contain characters like '#', ':', '-', quotes and brackets in positions where they
// start nothing. They must stay unquoted.
TEST(Dump, LeavesOrdinaryTextsPlain) {
  const char* const texts[] = {
      "Français", "Module A",   "é😀🇨🇭",    "a#b",   "a:b",   "http://exemple.ch/a?b=c&d",
      "L3",       "S1L2",       "Leçon 1", "a - b", "a'b",   "a\"b",
      "a\\b",     "yes please", "x.5",     "a, b",  "a [b]", "n° 5",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Document doc = {{"v", text}};
    const std::string out = yaml::dump(doc);
    EXPECT_EQ(out, "v: " + std::string(text) + "\n");
    EXPECT_TRUE(same_document(yaml::load(out), doc));
  }
}

// Chomping follows the trailing newlines: none gives "|-", one gives "|", more than one gives
// "|+". A first line that starts with a space, a tab or a blank line needs the explicit
// indentation "2", since the reader would otherwise take its indentation from that line. Example:
// " a\nb" becomes "|2-" with content lines "   a" and "  b".
TEST(Dump, WritesMultiLineTextsAsLiteralBlocksWhenTheyReadBackExactly) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"a\nb", "v: |-\n  a\n  b\n"},
      {"a\nb\n", "v: |\n  a\n  b\n"},
      {"a\n\n", "v: |+\n  a\n\n"},
      {"a\n\nb", "v: |-\n  a\n\n  b\n"},
      {"a  \n# b: c\n", "v: |\n  a  \n  # b: c\n"},
      {" a\nb", "v: |2-\n   a\n  b\n"},
      {"\ta\nb", "v: |2-\n  \ta\n  b\n"},
      {"\na", "v: |2-\n\n  a\n"},
      {"\n\n\ta\n", "v: |2\n\n\n  \ta\n"},
      {"a\n\tb", "v: |-\n  a\n  \tb\n"},
      {"a\n   \nb", "v: |-\n  a\n     \n  b\n"},
      {"😀\n'\"\\", "v: |-\n  😀\n  '\"\\\n"},
      // Breaks a reader would normalise, escapes and lines without content: double quotes.
      {"a\r\nb", "v: \"a\\r\\nb\"\n"},
      {"a\u2028b\nc", "v: \"a\\Lb\\nc\"\n"},
      {"a\nb\x01", "v: \"a\\nb\\x01\"\n"},
      {"\n", "v: \"\\n\"\n"},
      {"\n\n", "v: \"\\n\\n\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Document doc = {{"v", c.text}};
    const std::string out = yaml::dump(doc);
    EXPECT_EQ(out, c.want);
    EXPECT_TRUE(same_document(yaml::load(out), doc));
  }
}

// Sequence items sit two spaces under their key. Block scalar content is indented two columns past
// the start of its owner. A list inside a list starts on the same line as its dash ("- - p").
TEST(Dump, IndentsBlocksAndCollectionsUnderTheirOwner) {
  const Document doc = {
      {"l", {"x\ny", {{"k", "a\nb"}, {"e", Document::array()}}, {"p", {1, 2}}}},
      {"m", {{"q", {{"o", "z\n"}}}}},
  };
  const std::string want =
      "l:\n"
      "  - |-\n"
      "    x\n"
      "    y\n"
      "  - k: |-\n"
      "      a\n"
      "      b\n"
      "    e: []\n"
      "  - - p\n"
      "    - - 1\n"
      "      - 2\n"
      "m:\n"
      "  q:\n"
      "    o: |\n"
      "      z\n";
  const std::string out = yaml::dump(doc);
  EXPECT_EQ(out, want);
  EXPECT_TRUE(same_document(yaml::load(out), doc));
}

// Root values that are not mappings must round trip, including the texts "---" and "...", which
// would read as document markers if written plain.
TEST(Dump, WritesWholeDocumentsThatAreNotMappings) {
  const Document cases[] = {nullptr,  5,     "01", "a\nb", Document::array(), Document::object(),
                            {1, "x"}, "---", "..."};
  for (const Document& doc : cases) {
    SCOPED_TRACE(doc.dump());
    EXPECT_TRUE(same_document(yaml::load(yaml::dump(doc)), doc));
  }
}

// These values are the extremes of both integer types, negative zero, the smallest subnormal, both
// infinities and NaN. Each must keep its value and its type through dump and load.
TEST(Dump, NumbersBooleansAndNullReadBackWithTheirTypes) {
  const Document values[] = {
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::uint64_t>::max(),
      0.0,
      -0.0,
      1.0,
      0.1,
      -2.5,
      1e21,
      1e300,
      5e-324,
      123456789.125,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      true,
      false,
      nullptr,
  };
  for (const Document& v : values) {
    SCOPED_TRACE(v.dump());
    const Document doc = {{"v", v}};
    EXPECT_TRUE(same_document(yaml::load(yaml::dump(doc)), doc)) << yaml::dump(doc);
  }
  // A whole-valued double keeps ".0" so it reads back as a float and not an integer. In exponent
  // form, 1e21 is written with a ".0" mantissa and an explicit exponent sign.
  EXPECT_EQ(yaml::dump({{"v", 1.0}}), "v: 1.0\n");
  EXPECT_EQ(yaml::dump({{"v", 1e21}}), "v: 1.0e+21\n");
}

TEST(Dump, TimestampsReadBackAsTimestamps) {
  // "2026-8-7" is accepted only through the explicit tag. It must still read back as a timestamp
  // after dump, although only the canonical date in "a" is checked textually.
  const Document doc =
      yaml::load("a: 2026-08-17\nb: !!timestamp 2026-8-7\nc: 2026-08-17t10:20:30Z\n");
  const std::string out = yaml::dump(doc);
  EXPECT_EQ(out.substr(0, 14), "a: 2026-08-17\n");
  EXPECT_TRUE(same_document(yaml::load(out), doc)) << out;
}

// A reader gives up looking for the ':' of a simple key after 1024 characters; long values
// must not be mistaken for keys either.
TEST(Dump, WritesLongKeysAndTextsSoThatTheyReadBack) {
  // The key is 1502 characters long, past the 1024 a reader scans for a simple key's ':', so it
  // must be written as an explicit "? " key.
  const std::string long_key = std::string(1500, 'k') + " é";
  const std::string long_text = std::string(3000, 'x') + " y";
  // Starts with "01" so that it needs quoting and is long as well.
  const std::string long_quoted = "01" + std::string(3000, 'z');
  const Document values[] = {"v", {{"a", 1}, {"b", "x\ny"}}, {1, 2}, Document::object(), "x\ny\n"};
  for (const Document& v : values) {
    SCOPED_TRACE(v.dump());
    const Document doc = {{long_key, v}, {"short", 1}};
    const std::string out = yaml::dump(doc);
    // The long key is the first member, so the output must open with the explicit key indicator
    // whatever kind its value is.
    EXPECT_EQ(out.substr(0, 2), "? ");
    EXPECT_TRUE(same_document(yaml::load(out), doc)) << out;
  }
  const Document texts[] = {
      long_text,
      {long_text, long_quoted, long_text + "\n" + long_text},
      {{"k", {{{"a", long_text}, {"b", long_quoted}}}}},
  };
  for (const Document& doc : texts) {
    EXPECT_TRUE(same_document(yaml::load(yaml::dump(doc)), doc));
  }
}

TEST(Dump, QuotesKeysLikeValues) {
  const Document doc = {{"01", 1}, {"yes", 2},  {"<<", 3}, {"a: b", 4},
                        {"", 5},   {"x\ny", 6}, {"=", 7},  {"clé", 8}};
  const std::string out = yaml::dump(doc);
  EXPECT_EQ(out, "'01': 1\n'yes': 2\n'<<': 3\n'a: b': 4\n'': 5\n\"x\\ny\": 6\n'=': 7\nclé: 8\n");
  EXPECT_TRUE(same_document(yaml::load(out), doc));
}

TEST(Dump, WritesUtf8WithoutBomOrEscapes) {
  // The no-break space and the other non-ASCII characters are written as raw UTF-8 bytes in a
  // plain scalar, not as escapes.
  const std::string out = yaml::dump({{"t", "é 😀 \u00A0 ∑"}, {"q", "« 😀 »\n"}});
  EXPECT_NE(out.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(out, "t: é 😀 \u00A0 ∑\nq: |\n  « 😀 »\n");
}

TEST(Dump, RefusesWhatYamlCannotHold) {
  // The cases are malformed UTF-8 in a value or in a key, binary values of two subtypes, and a
  // binary with the timestamp subtype whose bytes are four digits and no date.
  const Document cases[] = {
      {{"v", "a\xFF"}},
      {{"v", "\xED\xA0\x80"}},
      {{"v", "\xC0\xAF"}},
      {{"a\xE2\x82", 1}},
      {{"v", Document::binary({1, 2})}},
      {{"v", Document::binary({'2', '0'}, 7)}},
      {{"v", Document::binary({'2', '0', '2', '6'}, yaml::kTimestampSubtype)}},
  };
  for (const Document& doc : cases) {
    // A value dump cannot write raises std::invalid_argument, not yaml::SyntaxError.
    EXPECT_THROW(yaml::dump(doc), std::invalid_argument);
  }
}

}  // namespace
