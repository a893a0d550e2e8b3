/*
 * Checks how lesson and period numbers are read from JSON values. number() takes a positive whole
 * number from an integer or a digit string, with Unicode white space, Unicode digits and an
 * optional "/total" part after it, and refuses zero, signs, fractions and every other JSON type.
 * read_whole_number() also takes signs and zero but no "/" part. The tests also cover saturation
 * on huge digit runs and trim_space() on Unicode white space.
 */
#include "app/planner/numbers.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/planner/placement.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;

TEST(NumberTest, LessonAndPeriodNumbers) {
  // Each pair is an input and its expected result, with nullopt for a refusal. Only the part
  // before "/" counts, so "3/8" gives 3. The double 3.0 is refused even though it is whole.
  const std::vector<std::pair<Json, std::optional<long long>>> cases = {
      {"3", 3},
      {"03", 3},
      {"3/8", 3},
      {"3 / 8", 3},
      {"  3 / 8  ", 3},
      {"\t12\n", 12},
      {"\u00a03\u2003", 3},  // no-break and em spaces are white space
      {"\u0663", 3},         // ARABIC-INDIC DIGIT THREE
      {"\uff14/\uff18", 4},  // full-width digits
      {3, 3},
      {Json(7u), 7},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0", std::nullopt},
      {"00", std::nullopt},
      {"0/8", std::nullopt},
      {"3/", std::nullopt},
      {"/8", std::nullopt},
      {"3a", std::nullopt},
      {"L3", std::nullopt},
      {"-3", std::nullopt},
      {"+3", std::nullopt},
      {"3.5", std::nullopt},
      {"3 4", std::nullopt},
      {"3/8/2", std::nullopt},
      {0, std::nullopt},
      {-3, std::nullopt},
      {3.0, std::nullopt},
      {false, std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({3}), std::nullopt},
      {"\xff"
       "3",
       std::nullopt},  // invalid UTF-8 never reads as a number
  };
  for (const auto& [value, expected] : cases) {
    // dump() with the replace handler prints the invalid UTF-8 case instead of throwing while it
    // builds the failure message.
    EXPECT_EQ(number(value), expected)
        << value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// Digit runs too long for long long clamp to its maximum, and a negative run clamps to minus the
// maximum rather than to the minimum.
TEST(NumberTest, HugeDigitRunsSaturate) {
  EXPECT_EQ(number(Json("99999999999999999999999")), std::numeric_limits<long long>::max());
  EXPECT_EQ(read_whole_number(Json("-99999999999999999999999")),
            -std::numeric_limits<long long>::max());
  EXPECT_EQ(saturating_add(std::numeric_limits<long long>::max(), 5),
            std::numeric_limits<long long>::max());
}

// Unlike number(), a leading sign and zero are accepted, and Unicode digits work here too;
// "2026-27" and "1 2" are still refused.
TEST(ReadWholeNumberTest, SignedDigitsOnly) {
  const std::vector<std::pair<Json, std::optional<long long>>> cases = {
      {"2027", 2027},
      {" 12 ", 12},
      {"+5", 5},
      {"-1", -1},
      {"0", 0},
      {2027, 2027},
      {-4, -4},
      {"2026-27", {}},
      {"abc", {}},
      {"", {}},
      {"  ", {}},
      {"- 1", {}},
      {"1 2", {}},
      {"5.0", {}},
      {5.0, {}},
      {true, {}},
      {nullptr, {}},
      {Json::object(), {}},
      {"\u0662\u0660", 20},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read_whole_number(value), expected) << value.dump();
  }
}

// Non-breaking, ideographic and line-separator spaces are stripped, while a non-space multibyte
// letter stays whole.
TEST(TrimSpaceTest, UnicodeWhiteSpace) {
  EXPECT_EQ(trim_space("  a b \t"), "a b");
  EXPECT_EQ(trim_space("\u00a0\u3000x\u2028"), "x");
  EXPECT_EQ(trim_space(" \n "), "");
  EXPECT_EQ(trim_space("é"), "é");
}

}  // namespace
}  // namespace velumo::planner
