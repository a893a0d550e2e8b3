/*
 * Checks yaml::load, which turns a YAML 1.1 stream into a Document. The tests cover accepted
 * encodings, refused bytes, streams of at most one document, and type resolution of plain, quoted
 * and tagged scalars. They also cover timestamps, merge keys, aliases, and the limits on expansion
 * and nesting. A refusal is a yaml::SyntaxError carrying a 1-based line and column. load_or_refuse
 * turns it into the discarded value kNoError, so case tables can list refusals beside ordinary
 * results, and expect_load and the tables compare through same_document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/yaml/yaml.h"
#include "tests/lib/yaml/same_document.h"

namespace {

using yaml::Document;
using yaml_test::same_document;

// The discarded value is the refusal marker. Tables put it in `want`, and load_or_refuse returns
// it when load throws.
const Document kNoError = Document::value_t::discarded;

// Loads `source`; a refusal is reported as the discarded value, with its position.
Document load_or_refuse(const std::string& source, int* line = nullptr, int* column = nullptr) {
  // Only SyntaxError is caught. Any other exception escapes and fails the calling test.
  try {
    return yaml::load(source);
  } catch (const yaml::SyntaxError& e) {
    // The position is written only on a refusal, so callers preset line and column (to -1 or 0) to
    // tell the two cases apart.
    if (line) *line = e.line();
    if (column) *column = e.column();
    return kNoError;
  }
}

// `source` loads as `want`, or is refused when `want` is kNoError.
void expect_load(const std::string& source, const Document& want) {
  SCOPED_TRACE(source);
  const Document got = load_or_refuse(source);
  // A discarded `want` means the source must be refused; anything else must load as an equal
  // document.
  if (want.is_discarded()) {
    EXPECT_TRUE(got.is_discarded()) << got.dump();
  } else {
    EXPECT_TRUE(same_document(got, want)) << got.dump();
  }
}

// UTF-8 to UTF-16 with a byte order mark, in either byte order.
std::string utf16(const std::string& utf8, bool little_endian) {
  // Decodes UTF-8 to code points without validation, so the input must be well-formed. The
  // sequence length comes from the lead byte: below 0x80 it is 1, below 0xE0 it is 2, below 0xF0
  // it is 3, otherwise 4. Example: "é" is C3 A9, so n is 2 and cp is (0x03 << 6) | 0x29 = 0xE9.
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    cps.push_back(cp);
    i += n;
  }
  std::string out;
  // Appends one 16-bit unit in the chosen byte order.
  auto unit = [&](unsigned u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little_endian ? lo : hi;
    out += little_endian ? hi : lo;
  };
  // The byte order mark goes first and tells the reader which order the rest uses.
  unit(0xFEFF);
  for (char32_t cp : cps) {
    // Code points above the basic plane become a surrogate pair. Example: U+1F600 minus 0x10000 is
    // 0xF600. Shifting right by 10 gives 0x3D, so the high unit is 0xD83D. The low 10 bits are
    // 0x200, so the low unit is 0xDE00.
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// The same text must load identically in all four encodings, and "01" resolves to the integer 1 in
// each.
TEST(Load, AcceptsEveryEncodingAStreamMayUse) {
  const std::string source = "titre: Leçon 😀\nnumero: 01\nliste: [a, é]\n";
  const Document want = {{"titre", "Leçon 😀"}, {"numero", 1}, {"liste", {"a", "é"}}};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8", source},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + source},
      {"UTF-16LE with BOM", utf16(source, true)},
      {"UTF-16BE with BOM", utf16(source, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_document(yaml::load(c.bytes), want));
  }
}

// Columns are 1-based and point at the offending byte. For example, in "a: b\0c" the NUL is column
// 5. The explicit length 7 keeps the embedded NUL in the string.
TEST(Load, RefusesBytesThatAreNotText) {
  const struct {
    const char* name;
    std::string bytes;
    int line, column;
  } cases[] = {
      {"invalid lead byte", "a: b\nc: \xFF\n", 2, 4},
      {"overlong form", "a: \xC0\xAF\n", 1, 4},
      {"surrogate in UTF-8", "a: \xED\xA0\x80\n", 1, 4},
      {"truncated sequence", "a: \xE2\x82", 1, 4},
      {"NUL byte", std::string("a: b\0c\n", 7), 1, 5},
      {"control character", "a: b\x01\n", 1, 5},
      {"unpaired UTF-16 surrogate",
       std::string("\xFF\xFE"
                   "a\0:\0 \0\x00\xD8"
                   "b\0",
                   12),
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int line = -1, column = -1;
    EXPECT_TRUE(load_or_refuse(c.bytes, &line, &column).is_discarded());
    if (c.line > 0) {
      EXPECT_EQ(line, c.line);
      EXPECT_EQ(column, c.column);
    }
  }
}

// An empty stream, a stream of only a comment, or a lone "---" loads as null. A second document is
// refused at its "---" line, column 1, even after a "..." end marker. Line and column are ignored
// for accepted cases.
TEST(Load, ReadsAStreamOfAtMostOneDocument) {
  const struct {
    const char* source;
    Document want;
    int line, column;  // of the refusal
  } cases[] = {
      {"", nullptr, 0, 0},
      {"# nothing but a comment\n", nullptr, 0, 0},
      {"---\n", nullptr, 0, 0},
      {"--- 5\n...\n", 5, 0, 0},
      {"a: 1\n...\n", {{"a", 1}}, 0, 0},
      {"a: 1\n---\nb: 2\n", kNoError, 2, 1},
      {"---\n---\n", kNoError, 2, 1},
      {"a: 1\n...\n--- b\n", kNoError, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    int line = 0, column = 0;
    const Document got = load_or_refuse(c.source, &line, &column);
    if (c.want.is_discarded()) {
      EXPECT_TRUE(got.is_discarded());
      EXPECT_EQ(line, c.line);
      EXPECT_EQ(column, c.column);
    } else {
      EXPECT_TRUE(same_document(got, c.want));
    }
  }
  // An empty string_view is an empty stream and loads as null.
  EXPECT_TRUE(yaml::load(std::string_view{}).is_null());
}

TEST(Load, QuotedAndBlockScalarsAreAlwaysText) {
  const struct {
    const char* source;
    const char* text;
  } cases[] = {
      {"v: '01'", "01"},
      {"v: \"yes\"", "yes"},
      {"v: '~'", "~"},
      {"v: ''", ""},
      {"v: '2026-08-17'", "2026-08-17"},
      {"v: \"<<\"", "<<"},
      {"v: |\n  12\n", "12\n"},
      {"v: |-\n  true\n", "true"},
      {"v: >-\n  null\n", "null"},
      {"v: \"a\\tb\\u00e9\\U0001F600\"", "a\tbé😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(same_document(yaml::load(c.source), {{"v", c.text}}));
  }
}

// libyaml refuses a tab after the indentation of a block scalar's first content line, and
// directives it does not know; YAML 1.1 reads both (the values are those of a YAML 1.1 safe
// loader). Neighbouring forms that YAML 1.1 refuses stay refused.
TEST(Load, ReadsTabLedBlockScalarsAndIgnoresUnknownDirectives) {
  // Tab-led content after the block's indentation is read in literal and folded scalars, at any
  // depth, after a comment or an anchor, and with CRLF breaks. An unknown directive is ignored
  // only when a "---" follows it. Without "---", or with a second document, the stream is still
  // refused.
  const struct {
    const char* source;
    Document want;  // kNoError: refused
  } cases[] = {
      {"x: |\n  \ttab start\n  next\n", {{"x", "\ttab start\nnext\n"}}},
      {"x: >\n  \ttab start\n", {{"x", "\ttab start\n"}}},
      {"- |-\n  \ttab\n", Document::array({"\ttab"})},
      {"x: |\n  \n  \ttab\n", {{"x", "\n\ttab\n"}}},
      {"x: |\n  \t\n  b\n", {{"x", "\t\nb\n"}}},
      {"a:\n  b: |\n    \tdeep\n  c: 1\n", {{"a", {{"b", "\tdeep\n"}, {"c", 1}}}}},
      {"- a\n- >+\n   \tx\n\n", Document::array({"a", "\tx\n\n"})},
      {"x: |\n  \ta\ny: |\n  \tb\n", {{"x", "\ta\n"}, {"y", "\tb\n"}}},
      {"--- |\n  \ttab\n", "\ttab\n"},
      {"x: | # note\n  \ttab\n", {{"x", "\ttab\n"}}},
      {"x: |\r\n  \ttab\r\n", {{"x", "\ttab\n"}}},
      {"\xC3\xA9t\xC3\xA9: |\n  \ttab\n", {{"\xC3\xA9t\xC3\xA9", "\ttab\n"}}},
      {"\xEF\xBB\xBFx: |\n  \ttab\n", {{"x", "\ttab\n"}}},
      {"x: &a |\n  \ttab\ny: *a\n", {{"x", "\ttab\n"}, {"y", "\ttab\n"}}},
      {"x: |\n\ttab\n", kNoError},
      {"x: |2\n \tfoo\n", kNoError},
      {"x: |\n    \n  \ttab\n", kNoError},
      {"a:\n  b: |\n \tx\n", kNoError},
      {"%FOO bar\n---\na: 1\n", {{"a", 1}}},
      {"%FOO\n%YAML 1.1\n---\na: 1\n", {{"a", 1}}},
      {"# c\n%FOO bar baz # x\n--- \na: 1\n", {{"a", 1}}},
      {"%FOO bar\n---\n", nullptr},
      {"%FOO bar\n--- |\n  \ttab\n", "\ttab\n"},
      {"%FOO bar\na: 1\n", kNoError},
      {"%FOO bar\n", kNoError},
      {"a: 1\n%FOO\n", kNoError},
      {"%FOO bar\n---\na: 1\n---\nb: 2\n", kNoError},
  };
  for (const auto& c : cases) expect_load(c.source, c.want);
  // Many such scalars are read; past a few hundred repairs, the stream is refused as libyaml
  // refuses it rather than read again and again.
  std::string many;
  // The limit lies somewhere between 200 and 300 such scalars. These tests do not pin its exact
  // value.
  for (int i = 0; i < 200; ++i) many += "k" + std::to_string(i) + ": |\n  \tv\n";
  EXPECT_EQ(yaml::load(many).size(), 200u);
  std::string too_many;
  for (int i = 0; i < 300; ++i) too_many += "k" + std::to_string(i) + ": |\n  \tv\n";
  EXPECT_THROW(yaml::load(too_many), yaml::SyntaxError);
}

// A repeated key keeps the position of its first occurrence but takes the last value, so "a" stays
// second with the value 4.
TEST(Load, KeepsKeyOrderAndTheLastValueOfADuplicateKey) {
  const Document got = yaml::load("z: 1\na: 2\nm: [x, {q: 1, b: 2}]\na: 4\n");
  const Document want = {{"z", 1}, {"a", 4}, {"m", {"x", {{"q", 1}, {"b", 2}}}}};
  EXPECT_TRUE(same_document(got, want));
}

// Streams without anchors, aliases, tags or merge keys are built without the node graph; an
// unused anchor on the root sends the same document through the graph. Both must agree, in
// values, types, key order and refusals.
TEST(Load, DocumentsReadTheSameWithOrWithoutTheNodeGraph) {
  // The last five sources must be refused both ways, and two refusals compare equal as discarded
  // values.
  const char* const sources[] = {
      "z: 1\na: 2\nm: [x, {q: 1, b: 2}]\na: 4\n",
      "general:\n  title: Leçon\n  lesson_number: '01'\n  n: 01\n  week: 0x1f\n  y: 2026\n",
      "v: [yes, No, ~, null, '', 1.5, .inf, -.5e3, 2026-12-16, 12:30, 1_000, 0b101]\n",
      "text: |-\n  ligne 1\n  ligne 2\nfolded: >\n  a\n  b\n\"quoted\": \"x\"\n",
      "=: 1\n'=': 2\n\"<<\": 3\n",
      "- [a, [b, [c, {d: e}]]]\n- {}\n- []\n",
      "yes: 1\n",         // a key that is not text: refused
      "[a]: 1\n",         // likewise
      "v: 2026-02-30\n",  // an impossible date: refused
      "v: =\n",           // the value key as a value: refused
      "a: 1\n---\nb: 2\n",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const std::string direct = source;
    // The root anchor adds a line, so refusal positions would differ. Only the results are
    // compared here.
    const std::string through_graph = "--- &racine\n" + direct;
    const Document a = load_or_refuse(direct);
    const Document b = load_or_refuse(through_graph);
    EXPECT_TRUE(same_document(a, b));
    EXPECT_EQ(a.dump(), b.dump());  // member order included
  }
}

// Explicit standard tags coerce quoted text, for example !!int '0x10' gives 16, and the
// non-specific "!" leaves a scalar as text. A value that does not fit its tag is refused. So are
// any other tags, local ones included, and also !!binary, !!set and !!omap.
TEST(Load, HonoursStandardTagsAndRefusesOthers) {
  const struct {
    const char* source;
    Document want;
  } cases[] = {
      {"!!str 12", "12"},
      {"!!str yes", "yes"},
      {"! 12", "12"},
      {"!<tag:yaml.org,2002:str> 5", "5"},
      {"%TAG !y! tag:yaml.org,2002:\n--- !y!str 5", "5"},
      {"!!int '0x10'", 16},
      {"!!int \"-1_000\"", -1000},
      {"!!float 1", 1.0},
      {"!!float '1e3'", 1000.0},
      {"!!bool YeS", true},
      {"!!bool 'off'", false},
      {"!!null ''", nullptr},
      {"!!null ~", nullptr},
      {"!!seq [1]", {1}},
      {"!!map {a: 1}", {{"a", 1}}},
      {"! [1]", {1}},
      {"!!int x", kNoError},
      {"!!int 1.5", kNoError},
      {"!!int 99999999999999999999", kNoError},
      {"!!float abc", kNoError},
      {"!!bool maybe", kNoError},
      {"!!null x", kNoError},
      {"!!timestamp 2026-02-30", kNoError},
      {"!!map [1]", kNoError},
      {"!!seq {a: 1}", kNoError},
      {"!!str [1]", kNoError},
      {"!local x", kNoError},
      {"!!binary aGk=", kNoError},
      {"!!set {a: null}", kNoError},
      {"!!omap [{a: 1}]", kNoError},
      {"!!python/object:os.system x", kNoError},
  };
  for (const auto& c : cases) expect_load(c.source, c.want);
}

// A timestamp keeps its source text verbatim, unnormalised ("2026-8-7" stays as written). It is
// neither a string, a number nor a collection. A quoted date stays a string, and a plain binary is
// not a timestamp.
TEST(Load, TimestampsAreTheirOwnKindHoldingTheirText) {
  const Document got = yaml::load(
      "day: 2026-08-17\nexplicit: !!timestamp 2026-8-7\nquoted: '2026-08-17'\n"
      "moment: 2026-08-17 10:20:30.25 +1\n");
  for (const char* key : {"day", "explicit", "moment"}) {
    SCOPED_TRACE(key);
    const Document& v = got.at(key);
    EXPECT_TRUE(yaml::is_timestamp(v));
    EXPECT_FALSE(v.is_string() || v.is_number() || v.is_object() || v.is_array());
  }
  const auto& bytes = got.at("explicit").get_binary();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "2026-8-7");
  EXPECT_FALSE(yaml::is_timestamp(got.at("quoted")));
  EXPECT_FALSE(yaml::is_timestamp(Document::binary({1, 2})));
}

// A mapping's own keys win over merged ones wherever the merge key sits. In a merge list, an
// earlier mapping wins a shared key. In the list case the expected order is k, q, p.
TEST(Load, MergesKeysAsSafeLoadersDo) {
  const struct {
    const char* name;
    const char* source;
    Document want;
  } cases[] = {
      {"own keys win over merged ones",
       "base: &b {x: 1, y: 2}\nm:\n  <<: *b\n  y: 3\n",
       {{"base", {{"x", 1}, {"y", 2}}}, {"m", {{"x", 1}, {"y", 3}}}}},
      {"own key written before the merge key still wins",
       "m:\n  x: own\n  <<: {x: merged, y: 1}\n",
       {{"m", {{"x", "own"}, {"y", 1}}}}},
      {"earlier mappings of a list win, later ones come first",
       "a: &a {k: a, p: 1}\nb: &b {k: b, q: 2}\nm:\n  <<: [*a, *b]\n",
       {{"a", {{"k", "a"}, {"p", 1}}},
        {"b", {{"k", "b"}, {"q", 2}}},
        {"m", {{"k", "a"}, {"q", 2}, {"p", 1}}}}},
      {"merges inside a merged mapping apply",
       "a: &a {<<: {deep: 1}, k: 1}\nm: {<<: *a, z: 0}\n",
       {{"a", {{"deep", 1}, {"k", 1}}}, {"m", {{"deep", 1}, {"k", 1}, {"z", 0}}}}},
      {"explicit merge tag", "m: {!!merge x: {a: 1}}\n", {{"m", {{"a", 1}}}}},
      {"a quoted << is an ordinary key", "'<<': {a: 1}\n", {{"<<", {{"a", 1}}}}},
      {"merging a text", "m: {<<: text}\n", kNoError},
      {"merging a list of texts", "m: {<<: [a, b]}\n", kNoError},
      {"merging null", "m: {<<: }\n", kNoError},
      {"<< as a value", "m: <<\n", kNoError},
      {"<< in a list", "- <<\n", kNoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document got = load_or_refuse(c.source);
    if (c.want.is_discarded()) {
      EXPECT_TRUE(got.is_discarded()) << got.dump();
    } else {
      EXPECT_TRUE(same_document(got, c.want));
    }
  }
}

// A plain scalar key that resolves to anything but text is refused at the key's 1-based position,
// as are collection keys and aliases of collections. The explicit empty key "? " is blamed at
// column 2.
TEST(Load, RefusesKeysThatAreNotText) {
  const struct {
    const char* source;
    int line, column;
  } cases[] = {
      {"a: 1\n1: a\n", 2, 1},
      {"yes: a\n", 1, 1},
      {"~: a\n", 1, 1},
      {"? \n: a\n", 1, 2},
      {"1.5: a\n", 1, 1},
      {"2026-08-17: a\n", 1, 1},
      {"m:\n  ? [a]\n  : 1\n", 2, 5},
      {"{a: 1}: 2\n", 1, 1},
      {"k: &k [1]\n*k : 2\n", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    int line = 0, column = 0;
    EXPECT_TRUE(load_or_refuse(c.source, &line, &column).is_discarded());
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
  }
  // Quoted keys, !!str-tagged keys, "=", and anchors or aliases of texts are accepted as keys. "*k
  // : 2" names the key "x" again, so x ends with the value 2.
  EXPECT_TRUE(same_document(yaml::load("'1': a\n!!str 2: b\n=: c\n&k x: 1\n*k : 2\n"),
                            {{"1", "a"}, {"2", "b"}, {"=", "c"}, {"x", 2}}));
}

TEST(Load, AliasesShareValuesWithinALimit) {
  EXPECT_TRUE(same_document(yaml::load("a: &x [1, {b: c}]\nd: *x\n"),
                            {{"a", {1, {{"b", "c"}}}}, {"d", {1, {{"b", "c"}}}}}));

  // Reusing a ten-item list a thousand times is ordinary use.
  std::string reuse = "item: &i [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]\nall:\n";
  for (int k = 0; k < 1000; ++k) reuse += "  - *i\n";
  // The 1000 aliases produce 1000 copies of a ten-item list, far below the expansion limit.
  EXPECT_EQ(yaml::load(reuse).at("all").size(), 1000u);

  // Nine levels "a" to "i" of nine items each. Each level from b on holds nine aliases of the
  // level before, so "i" alone would expand to 9^9 = 387,420,489 "lol" scalars.
  std::string laughs = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    const char prev = static_cast<char>(level - 1);
    laughs += std::string(1, level) + ": &" + level + " [";
    for (int k = 0; k < 9; ++k) laughs += std::string(k ? ", *" : "*") + prev;
    laughs += "]\n";
  }
  int line = 0;
  EXPECT_TRUE(load_or_refuse(laughs, &line).is_discarded());
  EXPECT_GT(line, 1);  // blamed on an alias, not on the anchored list

  // An alias inside its own anchored node is refused, in a sequence and in a mapping, and so is an
  // alias with no anchor.
  EXPECT_TRUE(load_or_refuse("a: &a [1, *a]\n").is_discarded());
  EXPECT_TRUE(load_or_refuse("a: &a {k: *a}\n").is_discarded());
  EXPECT_TRUE(load_or_refuse("a: *missing\n").is_discarded());
}

TEST(Load, RefusesNestingTooDeepForTheStack) {
  // 100000 nested flow sequences must be refused as a SyntaxError. Fifty levels must load.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_THROW(yaml::load(deep), yaml::SyntaxError);
  const std::string fine = std::string(50, '[') + std::string(50, ']');
  EXPECT_NO_THROW(yaml::load(fine));
}

TEST(Load, SyntaxErrorsTellWhere) {
  const struct {
    const char* source;
    int line, column;
  } cases[] = {
      {"a: 1\n  b: 2\n", 2, 4},  {"a: 1\nb: [1, 2\n", 3, 1},
      {"a: \"\\q\"\n", 1, 5},    {"a:\n  - x\n  - !!int x\n", 3, 5},
      {"a: 2026-13-45\n", 1, 4}, {"a: 123456789012345678901234567890\n", 1, 4},
      {"a:\n\t- x\n", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      yaml::load(c.source);
      ADD_FAILURE() << "accepted";
    } catch (const yaml::SyntaxError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.column(), c.column);
      // The message names the line in French ("ligne N"), and the same number is given by line().
      EXPECT_NE(std::string(e.what()).find("ligne " + std::to_string(c.line)), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
