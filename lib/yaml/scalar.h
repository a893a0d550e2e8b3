#pragma once
// YAML 1.1 scalar grammar shared by the loader and the writer: which type a plain scalar
// resolves to, and the construction of typed values from scalar text. Internal to lib/yaml.

#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/yaml/yaml.h"

namespace yaml::detail {

// The type that YAML 1.1's implicit resolvers give an untagged plain scalar, decided on the
// grammar alone: "2026-02-30" is a timestamp here even though no such day exists.
enum class PlainType { kNull, kBool, kInt, kFloat, kTimestamp, kMerge, kValue, kStr };

PlainType classify_plain(std::string_view text);

// A scalar whose text does not fit the type it resolves to or is tagged with (an impossible
// date, an integer beyond 64 bits, "!!bool maybe"). The message is French.
class ScalarError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the value of a scalar of the given type. Each throws ScalarError when `text` is not
// a valid instance of the type. Non-negative integers become unsigned, negative ones signed,
// as nlohmann's JSON reader does; integers outside [-2^63, 2^64) are refused.
Document make_null(std::string_view text);
Document make_bool(std::string_view text);
Document make_int(std::string_view text);
Document make_float(std::string_view text);
// `strict` asks for the implicit form (two-digit month and day in a date without time);
// the explicit !!timestamp tag accepts one or two digits.
Document make_timestamp(std::string_view text, bool strict);

// True when `text` is a timestamp that exists (valid month, day, hour, offset...).
bool is_valid_timestamp(std::string_view text, bool strict);

}  // namespace yaml::detail
