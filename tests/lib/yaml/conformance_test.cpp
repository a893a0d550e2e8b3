// Every plain scalar of the shared resolution table, loaded as a mapping value, must resolve
// to the listed type and value, and be written back by dump() so that it reads the same.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/yaml/yaml.h"
#include "tests/lib/yaml/same_document.h"

namespace {

using yaml::Document;
using yaml_test::same_document;

const std::filesystem::path kTable = std::filesystem::path(VELUMO_SOURCE_DIR) / ".." / "shared" /
                                     "conformance" / "yaml11-plain-scalars.json";

// True when the whole decimal parses as a signed or an unsigned 64-bit integer. from_chars must
// consume every character (ptr == end), so trailing text counts as not fitting. An out-of-range
// value gives result_out_of_range for both parses. Example: "18446744073709551615" fails as int64
// but fits as uint64; one more than that fails both and is refused.
bool fits_64_bits(const std::string& decimal) {
  std::int64_t s;
  std::uint64_t u;
  const char* end = decimal.data() + decimal.size();
  auto rs = std::from_chars(decimal.data(), end, s);
  auto ru = std::from_chars(decimal.data(), end, u);
  return (rs.ec == std::errc() && rs.ptr == end) || (ru.ec == std::errc() && ru.ptr == end);
}

// Checks what load() makes of one row.
void check_row(const nlohmann::json& row) {
  const std::string plain = row.at("plain");
  const std::string type = row.at("type");
  const std::string source = "value: " + plain + "\n";
  SCOPED_TRACE("plain scalar: " + plain);

  // Integers beyond 64 bits are refused rather than rounded to a float.
  const bool refused =
      type == "error" || (type == "int" && !fits_64_bits(row.at("value").get<std::string>()));
  // A refused row passes only when load throws SyntaxError. Reaching ADD_FAILURE means the scalar
  // was accepted. Any other exception type escapes the try and fails the whole test.
  if (refused) {
    try {
      yaml::load(source);
      ADD_FAILURE() << "accepted";
    } catch (const yaml::SyntaxError& e) {
      EXPECT_EQ(e.line(), 1);
      EXPECT_EQ(e.column(), 8);
    }
    return;
  }

  const Document loaded = yaml::load(source);
  // An ASSERT failure returns from check_row only, so the loop at 226 goes on with the next row.
  ASSERT_TRUE(loaded.is_object() && loaded.contains("value"));
  const Document& v = loaded.at("value");
  if (type == "null") {
    EXPECT_TRUE(v.is_null());
  } else if (type == "bool") {
    ASSERT_TRUE(v.is_boolean());
    EXPECT_EQ(v.get<bool>(), row.at("value").get<bool>());
  } else if (type == "str") {
    ASSERT_TRUE(v.is_string());
    EXPECT_EQ(v.get<std::string>(), row.at("value").get<std::string>());
  } else if (type == "int") {
    ASSERT_TRUE(v.is_number_integer());
    const std::string want = row.at("value");
    // The value is compared as decimal text, so an unsigned value above the int64 maximum matches
    // the table's string exactly instead of passing through a signed conversion.
    const std::string got = v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                                   : std::to_string(v.get<std::int64_t>());
    EXPECT_EQ(got, want);
  } else if (type == "float") {
    ASSERT_TRUE(v.is_number_float());
    const std::string want = row.at("value");
    const double got = v.get<double>();
    // NaN compares unequal to itself, so it gets a separate isnan check instead of EXPECT_EQ.
    if (want == "nan") {
      EXPECT_TRUE(std::isnan(got));
    } else if (want == "inf" || want == "-inf") {
      EXPECT_TRUE(std::isinf(got));
      // Both infinities pass isinf, so the sign is checked separately.
      EXPECT_EQ(got < 0, want == "-inf");
    } else {
      double expected = 0;
      // The expected double is parsed from the table's text with from_chars, and the comparison is
      // exact, so the loader must round to the same nearest double.
      std::from_chars(want.data(), want.data() + want.size(), expected);
      EXPECT_EQ(got, expected);
    }
  } else if (type == "timestamp") {
    // A timestamp is held as a binary value whose bytes are the plain text itself. Only the first
    // ten characters, the date part, are compared with the table's value.
    ASSERT_TRUE(yaml::is_timestamp(v));
    const auto& bytes = v.get_binary();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);
    EXPECT_EQ(plain.substr(0, 10), row.at("value").get<std::string>().substr(0, 10));
  } else {
    FAIL() << "unknown type in the table: " << type;
  }

  // The loaded value, and the plain text taken as a text, both survive a round trip.
  EXPECT_TRUE(same_document(yaml::load(yaml::dump(loaded)), loaded));
  // The same plain text stored as a string must come back as a string, so dump has to quote
  // whatever would otherwise resolve to another type.
  const Document as_text = {{"value", plain}};
  EXPECT_TRUE(same_document(yaml::load(yaml::dump(as_text)), as_text));
}

TEST(PlainScalarTable, EveryRowResolvesAsListed) {
  if (!std::filesystem::exists(kTable)) {
    GTEST_SKIP() << "shared conformance data absent: " << kTable;
  }
  std::ifstream in(kTable);
  const nlohmann::json table = nlohmann::json::parse(in);
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& row : table.at("cases")) check_row(row);
}

}  // namespace
