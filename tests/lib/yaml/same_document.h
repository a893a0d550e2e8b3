/*
 * Walks both documents at once and returns a gtest AssertionResult naming the first difference by
 * a path built from "$", with ".key" for members and "[i]" for elements. Kinds are compared first,
 * then objects key by key, arrays element by element, floats by value and sign, and the rest with
 * ==. Recursion stops at the first failure, so one difference is reported.
 */
#pragma once
// Document equality that also tells 1 from 1.0, true from 1, 0.0 from -0.0 and a timestamp from
// its text (nlohmann's == compares numbers by value). Signed and unsigned whole numbers count
// as one kind: YAML has a single integer type.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lib/yaml/yaml.h"

namespace yaml_test {

// Maps number_unsigned onto number_integer, so 5 stored unsigned and 5 stored signed count as one
// kind; every other type keeps its own value.
inline int kind_of(const yaml::Document& d) {
  using T = yaml::Document::value_t;
  return d.type() == T::number_unsigned ? static_cast<int>(T::number_integer)
                                        : static_cast<int>(d.type());
}

inline ::testing::AssertionResult same_document(const yaml::Document& got,
                                                const yaml::Document& want,
                                                const std::string& path = "$") {
  // The replace handler keeps invalid UTF-8 in strings from throwing while the message is built.
  auto differ = [&](const std::string& why) {
    return ::testing::AssertionFailure()
           << "at " << path << ": " << why
           << "\n got:  " << got.dump(-1, ' ', false, yaml::Document::error_handler_t::replace)
           << "\n want: " << want.dump(-1, ' ', false, yaml::Document::error_handler_t::replace);
  };
  if (kind_of(got) != kind_of(want)) return differ("different types");
  if (got.is_object()) {
    if (got.size() != want.size()) return differ("different sizes");
    // Keys are matched pair by pair in iteration order, so the same keys in another order count as
    // a difference; equal sizes keep g inside got.
    auto g = got.items().begin();
    for (const auto& [key, value] : want.items()) {
      if (g.key() != key) return differ("key \"" + g.key() + "\" where \"" + key + "\" belongs");
      auto r = same_document(g.value(), value, path + "." + key);
      if (!r) return r;
      ++g;
    }
    return ::testing::AssertionSuccess();
  }
  if (got.is_array()) {
    if (got.size() != want.size()) return differ("different sizes");
    for (std::size_t i = 0; i < want.size(); ++i) {
      auto r = same_document(got[i], want[i], path + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (got.is_number_float()) {
    const double g = got.get<double>();
    const double w = want.get<double>();
    // Any two NaNs count as equal, which != alone would reject.
    if (std::isnan(g) && std::isnan(w)) return ::testing::AssertionSuccess();
    // 0.0 != -0.0 is false, so the sign bit is compared as well.
    if (g != w || std::signbit(g) != std::signbit(w)) return differ("different numbers");
    return ::testing::AssertionSuccess();
  }
  if (got != want) return differ("different values");
  return ::testing::AssertionSuccess();
}

}  // namespace yaml_test
