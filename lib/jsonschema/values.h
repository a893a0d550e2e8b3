#pragma once
// JSON Schema's view of instance values: its seven types, numeric comparison across integer
// and floating representations, and structural equality.

#include <cstdint>
#include <string>

#include "lib/jsonschema/jsonschema.h"

namespace jsonschema::detail {

enum TypeBit : std::uint8_t {
  kNull = 1,
  kBoolean = 2,
  kObject = 4,
  kArray = 8,
  kNumber = 16,
  kString = 32,
  kInteger = 64,
};

// The type bits that `v` satisfies: 1.0 is both a number and an integer; a binary value (a
// YAML timestamp) satisfies none.
std::uint8_t type_bits(const Json& v);

// True when `v` is a number with no fractional part (1 and 1.0, not 1.5 nor infinity).
bool is_integral(const Json& v);

// Compares two numbers by value, exactly across int64, uint64 and double. Returns -1, 0 or 1;
// 2 when a NaN makes them unordered.
int compare_numbers(const Json& a, const Json& b);

// Structural equality: numbers by value (1 equals 1.0), objects regardless of member order,
// and a binary value equal only to an identical binary value.
bool equal(const Json& a, const Json& b);

// True when `value` is a whole multiple of `divisor` (> 0): exact for integers, within a few
// rounding steps for floats (0.0075 is a multiple of 0.0001), exact where the quotient would
// overflow (1e308 is a multiple of 0.5).
bool is_multiple_of(const Json& value, const Json& divisor);

// A number as French text: 1.5 is written "1,5", 2.0 is written "2".
std::string format_number(const Json& v);

}  // namespace jsonschema::detail
