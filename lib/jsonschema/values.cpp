/*
 * Numeric and structural rules for JSON instance values: type classification, exact comparison
 * across integer and floating representations, equality, multiple-of checks and number text with a
 * decimal comma. compare_numbers is the core that equal builds on, so 1 and 1.0 compare and test
 * equal, and is_integral feeds type_bits so a whole-valued double also counts as an integer. No
 * state is shared: every function reads only its arguments.
 */
#include "lib/jsonschema/values.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace jsonschema::detail {

bool is_integral(const Json& v) {
  if (v.is_number_integer()) return true;  // signed and unsigned
  // NaN and the infinities fail isfinite and are never integral. 2.0 passes because trunc leaves
  // it unchanged; 2.5 fails because trunc gives 2.0.
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

std::uint8_t type_bits(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return kNull;
    case Json::value_t::boolean:
      return kBoolean;
    case Json::value_t::object:
      return kObject;
    case Json::value_t::array:
      return kArray;
    case Json::value_t::string:
      return kString;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return kNumber | kInteger;
    case Json::value_t::number_float:
      return is_integral(v) ? (kNumber | kInteger) : kNumber;
    // A result of 0 has none of the type bits set.
    default:  // binary, discarded
      return 0;
  }
}

namespace {

long double as_long_double(const Json& v) {
  // long double holds every int64, uint64 and double exactly on x86-64, which keeps mixed
  // comparisons exact.
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
  return static_cast<long double>(v.get<double>());
}

template <typename T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int compare_numbers(const Json& a, const Json& b) {
  // Two integers are compared in integer arithmetic, without long double. With mixed signedness, a
  // negative signed value is below every unsigned one; a non-negative one is widened to uint64.
  // For example, uint 2^63 against int -1 gives 1 at once, and uint 5 against int 7 gives -1.
  if (a.is_number_integer() && b.is_number_integer()) {
    const bool au = a.is_number_unsigned(), bu = b.is_number_unsigned();
    if (au && bu) return three_way(a.get<std::uint64_t>(), b.get<std::uint64_t>());
    if (!au && !bu) return three_way(a.get<std::int64_t>(), b.get<std::int64_t>());
    if (au) {
      const std::int64_t bi = b.get<std::int64_t>();
      return bi < 0 ? 1 : three_way(a.get<std::uint64_t>(), static_cast<std::uint64_t>(bi));
    }
    const std::int64_t ai = a.get<std::int64_t>();
    return ai < 0 ? -1 : three_way(static_cast<std::uint64_t>(ai), b.get<std::uint64_t>());
  }
  // At least one side is a double here. NaN is unordered with everything, itself included, hence
  // the separate result 2.
  const long double x = as_long_double(a), y = as_long_double(b);
  if (std::isnan(x) || std::isnan(y)) return 2;
  return three_way(x, y);
}

bool equal(const Json& a, const Json& b) {
  // Numbers are checked before the type test because an integer and a float can be equal. NaN
  // makes compare_numbers return 2, so NaN never equals anything, not even NaN.
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::binary:
      return a.get_binary() == b.get_binary();
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::object: {
      // With equal sizes, finding every key of a in b with an equal value is enough, and member
      // order plays no part.
      if (a.size() != b.size()) return false;
      for (const auto& [key, value] : a.items()) {
        const auto it = b.find(key);
        if (it == b.end() || !equal(value, *it)) return false;
      }
      return true;
    }
    // Discarded values and any other kind compare unequal.
    default:
      return false;
  }
}

namespace {

std::uint64_t magnitude(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Trace for INT64_MIN: i+1 is -2^63+1, its negation 2^63-1 fits in int64, and adding 1 after the
  // cast gives 2^63.
  const std::int64_t i = v.get<std::int64_t>();
  // Written so that INT64_MIN does not overflow.
  return i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
}

}  // namespace

bool is_multiple_of(const Json& value, const Json& divisor) {
  // Integers are divided exactly by magnitude, so signs do not matter: -6 and 3 give 6 % 3 == 0. A
  // zero divisor yields false instead of dividing by zero.
  if (value.is_number_integer() && divisor.is_number_integer()) {
    const std::uint64_t d = magnitude(divisor);
    return d != 0 && magnitude(value) % d == 0;
  }
  const double x = value.get<double>(), y = divisor.get<double>();
  // Infinite or NaN operands and a zero divisor are never multiples.
  if (!std::isfinite(x) || !std::isfinite(y) || y == 0) return false;
  const double q = x / y;
  // A quotient beyond the doubles (1e308 / 0.5) says nothing; the remainder, which fmod
  // computes exactly, does: 1e308 is a multiple of 0.5, not of 0.123456789.
  if (!std::isfinite(q)) return std::fmod(x, y) == 0;
  // The quotient must lie within 8·DBL_EPSILON·max(1,|q|) of the nearest whole number. For q near
  // 75 that allowance is about 1.3e-13, which absorbs the rounding in 0.0075 / 0.0001.
  return std::fabs(q - std::nearbyint(q)) <= 8 * DBL_EPSILON * std::fmax(1.0, std::fabs(q));
}

std::string format_number(const Json& v) {
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Whole doubles below 1e15 in magnitude print without a fractional part (2.0 as "2"). The
    // bound keeps the cast to long long in range.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) {
      return std::to_string(static_cast<long long>(d));
    }
  }
  // Any other value uses its JSON text with every '.' turned into a comma, so 1.5 becomes "1,5".
  std::string s = v.dump();
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

}  // namespace jsonschema::detail
