#include "lib/text/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/text/normalize.h"

namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
};

TEST(Utf8, AcceptsWellFormedAndRejectsEveryMalformedShape) {
  const Utf8Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"Leçon · été", true},
      {"\xF0\x9F\x98\x80", true},      // U+1F600, four bytes
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF, the last code point
      {"\xEF\xBF\xBF", true},          // U+FFFF, a noncharacter but well-formed
      {std::string("a\0b", 3), true},  // NUL is a code point like any other
      {"\x80", false},                 // lone continuation byte
      {"\xC3", false},                 // truncated two-byte sequence
      {"\xE2\x82", false},             // truncated three-byte sequence
      {"\xC0\x80", false},             // overlong NUL
      {"\xC1\xBF", false},             // overlong ASCII
      {"\xE0\x80\xAF", false},         // overlong slash
      {"\xF0\x80\x80\xAF", false},     // overlong slash, four bytes
      {"\xED\xA0\x80", false},         // UTF-16 surrogate U+D800
      {"\xED\xBF\xBF", false},         // UTF-16 surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},     // U+110000, beyond Unicode
      {"\xF5\x80\x80\x80", false},     // lead byte that never occurs
      {"\xFF", false},
      {"caf\xC3\xA9\xC3", false},  // valid text followed by a cut sequence
      {"\xE2\x28\xA1", false},     // continuation byte replaced by ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

struct MappingCase {
  const char* input;
  const char* folded;
  const char* lowered;
};

TEST(CaseMapping, FoldingIsFullAndLowerCasingIsNot) {
  const MappingCase cases[] = {
      {"Straße", "strasse", "straße"},
      {"FRANÇAIS", "français", "français"},
      {"ÉCRITURE", "écriture", "écriture"},
      {"Œuvres", "œuvres", "œuvres"},
      {"ﬁn", "fin", "ﬁn"},                   // ligature expands only when folding
      {"ΟΔΟΣ", "οδοσ", "οδος"},              // final sigma: lowered by context, folded plain
      {"İstanbul", "i̇stanbul", "i̇stanbul"},  // no Turkish locale rules
      {"déjà vu 42", "déjà vu 42", "déjà vu 42"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::fold_case(c.input), c.folded) << c.input;
    EXPECT_EQ(text::to_lower(c.input), c.lowered) << c.input;
  }
}

TEST(CaseMapping, FoldedTextsCompareWithoutLocaleCollation) {
  // An initial É folds to é (U+00E9), which sorts after z.
  EXPECT_LT(text::fold_case("Zoo"), text::fold_case("Écriture"));
  EXPECT_LT(text::fold_case("algèbre"), text::fold_case("Bases"));
  EXPECT_EQ(text::fold_case("STRASSE"), text::fold_case("straße"));
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\fx\n", "x"},
      {"\u00A0Module A\u202F", "Module A"},  // no-break and narrow no-break spaces
      {"\u3000\u2003titre\u2028", "titre"},  // ideographic, em space, line separator
      {"\u200Bx\u200B", "\u200Bx\u200B"},    // zero-width space is not white space
      {"   ", ""},
      {"", ""},
      {"é", "é"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(text::trim(input), expected) << testing::PrintToString(std::string(input));
  }
}

TEST(Digits, FirstRunInAnyScriptAsAsciiWithoutLeadingZeros) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"3", "3"},          {"Leçon 12/8", "12"},   {"٠٣", "3"},  // Arabic-Indic ٠٣
      {"१२ a 5", "12"},                          // Devanagari १२, then a second run ignored
      {"０７", "7"},                             // fullwidth ０７
      {"000", "0"},        {"²", std::nullopt},  // superscript two is not a decimal digit
      {"Ⅷ", std::nullopt},                       // roman numeral eight neither
      {"x\xC3y7", "7"},                          // a malformed byte is a non-digit, never an error
      {"", std::nullopt},  {"sans", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(text::first_digit_run(input), expected) << testing::PrintToString(std::string(input));
  }
  std::size_t pos = 0;
  EXPECT_EQ(text::decimal_digit_value(text::next_code_point("३", pos)), 3);
  EXPECT_EQ(pos, 3u);
  pos = 0;
  EXPECT_EQ(text::next_code_point("\xE2\x82", pos), -1);  // truncated: read as one bad unit
  EXPECT_GT(pos, 0u);
  EXPECT_TRUE(text::is_white_space(0x00A0));
  EXPECT_FALSE(text::is_white_space(0x200B));
  EXPECT_FALSE(text::is_white_space(-1));
}

TEST(InvalidUtf8, ReplacementKeepsWellFormedTextAndMarksEachBadByteRun) {
  EXPECT_EQ(text::with_replacement_characters("été"), "été");
  EXPECT_EQ(text::with_replacement_characters("a\xFF"
                                              "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(text::with_replacement_characters("\xC3"), "\uFFFD");
}

TEST(CodePoints, CountsCodePointsNotBytesOrGraphemes) {
  EXPECT_EQ(text::code_point_count(""), 0u);
  EXPECT_EQ(text::code_point_count("abc"), 3u);
  EXPECT_EQ(text::code_point_count("été"), 3u);
  EXPECT_EQ(text::code_point_count("\xF0\x9F\x92\xA9\xF0\x9F\x92\xA9"), 2u);
  EXPECT_EQ(text::code_point_count("e\u0301"), 2u);  // one grapheme, two code points
}

TEST(InvalidUtf8, EveryTextFunctionRefusesIt) {
  const std::string bad = "ab\xC3";
  EXPECT_THROW(text::fold_case(bad), std::invalid_argument);
  EXPECT_THROW(text::to_lower(bad), std::invalid_argument);
  EXPECT_THROW(text::trim(bad), std::invalid_argument);
  EXPECT_THROW(text::code_point_count(bad), std::invalid_argument);
  // A surrogate that ICU would otherwise turn into U+FFFD without a word.
  EXPECT_THROW(text::fold_case("\xED\xA0\x80"), std::invalid_argument);
}

}  // namespace

TEST(ToNfc, ComposesWhatAMacWritesDecomposed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"e\xCC\x81", "é"},
      {"dicte\xCC\x81"
       "e.yaml",
       "dictée.yaml"},
      {"A\xCC\x8A"
       "ngstro\xCC\x88m",
       "Ångström"},
      {"déjà", "déjà"},
      {"plain.yaml", "plain.yaml"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::to_nfc(in), out) << in;
  EXPECT_THROW(text::to_nfc("bad\xFF"), std::invalid_argument);
}
