/*
 * Tests `text::Regex`. The cases cover a pattern that reads sequence and lesson digits from
 * titles, search versus `full_match` anchoring, Unicode-aware classes and case folding, capture
 * groups where unmatched ones are absent, literal replacement, and rejection of bad patterns and
 * malformed UTF-8 in subjects and replacements. One shared static pattern is used both by the
 * title test and by the concurrent test, and moves must carry the compiled pattern along.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/text/text.h"

namespace {

using Groups = std::vector<std::optional<std::string>>;

// A function-local static, compiled on the first call; C++ initializes it only once, even when
// threads make that first call together. It reads "S", digits, at most one separator from the
// class, "L", digits, with a word boundary at each end.
const text::Regex& organization_pattern() {
  static const text::Regex re(R"(\bS\s*(\d+)\s*[·.\-/–—:]?\s*L\s*(\d+)\b)",
                              {.case_insensitive = true});
  return re;
}

struct TitleCase {
  const char* title;
  // `nullopt` means the title must not match at all.
  std::optional<std::pair<std::string, std::string>> digits;  // sequence, lesson
};

// "S1 ·· L2" fails because the separator is optional but single and `\s*` cannot absorb a second
// ·. "S1L2a" fails because `\b` after the digits needs a non-word character next.
const TitleCase kTitles[] = {
    {"S2 · L3 Les fractions", {{"2", "3"}}},
    {"Français S1L4", {{"1", "4"}}},
    {"(S01/L02)", {{"01", "02"}}},
    {"s3-l12", {{"3", "12"}}},
    {"S4 – L5 : tirets", {{"4", "5"}}},
    {"S6—L7", {{"6", "7"}}},
    {"S8:L9", {{"8", "9"}}},
    {"S1.L2", {{"1", "2"}}},
    {"S\u00A010\u202F·\u00A0L11", {{"10", "11"}}},  // no-break spaces are white space
    {"S١L٢", {{"١", "٢"}}},                         // Arabic-Indic digits are digits
    {"l’S1L2", {{"1", "2"}}},                       // ’ is not a word character
    {"S1 L2 puis S3 L4", {{"1", "2"}}},             // the first match wins
    {"S1 L2a", std::nullopt},
    {"ES1L2", std::nullopt},
    {"éS1L2", std::nullopt},  // é is a word character: no boundary before S
    {"S1", std::nullopt},
    {"L2", std::nullopt},
    {"Séquence 1 Leçon 2", std::nullopt},
    {"S1 ·· L2", std::nullopt},  // at most one separator
    {"S1L2_", std::nullopt},     // the underscore is a word character
    {"", std::nullopt},
};

TEST(Regex, OrganizationPatternReadsSequenceAndLessonDigits) {
  for (const auto& c : kTitles) {
    const auto groups = organization_pattern().first_match(c.title);
    if (!c.digits) {
      EXPECT_FALSE(groups.has_value()) << c.title;
      continue;
    }
    ASSERT_TRUE(groups.has_value()) << c.title;
    // Index 0 is the whole match, so two capture groups give three entries.
    ASSERT_EQ(groups->size(), 3u);
    EXPECT_EQ((*groups)[1], c.digits->first) << c.title;
    EXPECT_EQ((*groups)[2], c.digits->second) << c.title;
  }
}

TEST(Regex, SearchIsUnanchoredAndFullMatchIsAnchored) {
  const text::Regex re("[a-z]+");
  EXPECT_TRUE(re.search("12abc34"));
  EXPECT_FALSE(re.full_match("12abc34"));
  EXPECT_TRUE(re.full_match("abc"));
  EXPECT_FALSE(re.search("1234"));
  // `+` needs at least one character, so the empty subject cannot match.
  EXPECT_FALSE(re.full_match(""));

  // A full match must cover the whole subject even when an alternative matches a prefix.
  const text::Regex alt("a|ab");
  EXPECT_TRUE(alt.full_match("ab"));
}

TEST(Regex, CharacterClassesAreUnicodeAware) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  };
  // à-ÿ is a code-point range: ç (U+00E7) and ÷ (U+00F7) lie inside it and œ (U+0153) does not. A
  // combining accent is a separate code point outside the range, so the decomposed text fails.
  const Case cases[] = {
      {R"(^\d+$)", "٣٤", true},
      {R"(^\w+$)", "élève", true},
      {R"(^\w+$)", "œuvre_ß", true},
      {R"(^\s$)", "\u00A0", true},
      {R"(^\s$)", "\u3000", true},
      {R"(^\w$)", "·", false},
      {R"(^\S+$)", "a\u00A0b", false},
      {R"(^.$)", "\xF0\x9F\x98\x80", true},  // one code point
      {"^[a-z0-9à-ÿ-]+$", "leçon-÷", true},
      {"^[a-z0-9à-ÿ-]+$", "œuvre", false},
      {"^[a-z0-9à-ÿ-]+$", "e\u0301t\u0301e", false},  // decomposed accents are not in range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Regex(c.pattern).search(c.subject), c.matches)
        << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, CaseInsensitiveMatchingFoldsUnicodeLetters) {
  const text::Regex re("^école$", {.case_insensitive = true});
  EXPECT_TRUE(re.search("ÉCOLE"));
  EXPECT_FALSE(text::Regex("^école$").search("ÉCOLE"));
}

TEST(Regex, FirstMatchReportsUnmatchedGroupsAsAbsent) {
  // "xxb" is found at offset 2. Group 1 never takes part and the optional group 3 does not match,
  // so both come back as `nullopt`.
  const text::Regex re("(a)|(b)(c)?");
  EXPECT_EQ(re.first_match("xxb"), (Groups{"b", std::nullopt, "b", std::nullopt}));
  EXPECT_EQ(re.first_match("bc"), (Groups{"bc", std::nullopt, "b", "c"}));
  EXPECT_EQ(re.first_match("zzz"), std::nullopt);
  // Group texts are cut at code points, not UTF-16 units.
  EXPECT_EQ(text::Regex("(.)(.)").first_match("😀é"), (Groups{"😀é", "😀", "é"}));
}

TEST(Regex, ReplaceAllTakesTheReplacementLiterally) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* expected;
  };
  // `$1` and the backslash are copied as they stand. `x*` on "abc" matches empty at the 4 gaps
  // around its 3 code points, giving 4 dashes. œ and ’ fall outside the kept range and become
  // dashes.
  const Case cases[] = {
      {"[^a-z0-9à-ÿ]+", "leçon 3 : les fractions", "-", "leçon-3-les-fractions"},
      {"[^a-z0-9à-ÿ]+", "œuvres d’art", "-", "-uvres-d-art"},
      {"[^a-z0-9à-ÿ]+", "a ÷ b", "-", "a-÷-b"},
      {"(o)", "foo", "$1\\", "f$1\\$1\\"},
      {"x*", "abc", "-", "-a-b-c-"},  // empty matches between every code point
      {"é", "été", "", "t"},
      {"z", "abc", "-", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Regex(c.pattern).replace_all(c.subject, c.replacement), c.expected)
        << c.pattern << " on " << c.subject;
  }
}

// `std::invalid_argument` reports both patterns that do not compile and malformed UTF-8 in a
// pattern, a subject or a replacement.
TEST(Regex, RejectsBadPatternsAndInvalidUtf8) {
  EXPECT_THROW(text::Regex("(unclosed"), std::invalid_argument);
  EXPECT_THROW(text::Regex("[z-a]"), std::invalid_argument);
  EXPECT_THROW(text::Regex("a\xC3"), std::invalid_argument);
  const text::Regex re("a");
  EXPECT_THROW(re.search("a\xFF"), std::invalid_argument);
  EXPECT_THROW(re.full_match("\xC0\x80"), std::invalid_argument);
  EXPECT_THROW(re.first_match("\xED\xA0\x80"), std::invalid_argument);
  EXPECT_THROW(re.replace_all("a", "\xFF"), std::invalid_argument);
}

TEST(Regex, MovedPatternKeepsMatching) {
  text::Regex a("^x+$");
  text::Regex b(std::move(a));
  EXPECT_TRUE(b.search("xxx"));
  text::Regex c("y");
  // After move-assignment, `c` holds "^x+$", so its earlier pattern "y" no longer matches.
  c = std::move(b);
  EXPECT_TRUE(c.search("xx"));
  EXPECT_FALSE(c.search("y"));
}

TEST(Regex, OnePatternServesManyThreadsAtOnce) {
  // Four threads run every title 300 times each against the one static pattern. Each thread writes
  // only its own failure slot, and the slots are read after `join`.
  const text::Regex& re = organization_pattern();
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        for (const auto& c : kTitles) {
          const auto groups = re.first_match(c.title);
          const bool ok = c.digits ? groups && (*groups)[1] == c.digits->first &&
                                         (*groups)[2] == c.digits->second
                                   : !groups;
          if (!ok) ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
