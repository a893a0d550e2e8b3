#pragma once
// Unicode text services over ICU, on UTF-8 strings. Thread-safe.
// Every function that reads text throws std::invalid_argument for invalid UTF-8 rather than
// guess at what the bytes meant.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// Unicode full case folding ("Straße" → "strasse"). Invalid UTF-8 throws std::invalid_argument.
std::string fold_case(std::string_view s);

// Unicode lower-casing, locale-independent ("ÉCRITURE" → "écriture").
std::string to_lower(std::string_view s);

// Trims Unicode white space (the White_Space property: also no-break spaces) at both ends.
std::string trim(std::string_view s);

// Number of code points (for JSON Schema string lengths).
std::size_t code_point_count(std::string_view s);

// Reading text one code point at a time, for the modules that classify characters without
// depending on ICU themselves.

// The code point that starts at byte `pos` of `s` (`pos` < s.size()), with `pos` moved past
// it. A malformed or truncated sequence reads as -1 and `pos` moves past its bytes.
int32_t next_code_point(std::string_view s, std::size_t& pos);

// The value 0–9 of a decimal digit of any script (General_Category Nd: "٣" and "३" are 3),
// or -1 for any other code point, -1 included.
int decimal_digit_value(int32_t code_point);

// True for Unicode white space (the White_Space property, which holds no-break spaces).
bool is_white_space(int32_t code_point);

// The first run of decimal digits of `s`, whatever their script, written in ASCII digits
// without leading zeros ("0" for a run of zeros): "Leçon ٠٣/8" gives "3". nullopt when `s`
// holds no digit. Malformed UTF-8 bytes count as non-digits; nothing throws.
std::optional<std::string> first_digit_run(std::string_view s);

// `s` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD, so that a
// name read from the disk can be shown and sorted.
std::string with_replacement_characters(std::string_view s);

// A compiled ICU regular expression whose \d, \s, \w and \b are Unicode-aware. Immutable
// after construction and safe to share between threads (matching clones a matcher).
// \b is the boundary between a word character (\w) and anything else, not the UAX #29 word
// boundary: "S1L2a" has no boundary between 2 and a, "l’S1" has one before S.
// Compile once (e.g. a function-local static) and reuse; compiling costs far more than matching.
// A moved-from Regex may only be assigned to or destroyed.
class Regex {
 public:
  struct Options {
    bool case_insensitive = false;
  };
  // Throws std::invalid_argument for a pattern that does not compile. (Two constructors
  // rather than a default argument: g++ refuses `Options options = {}` for a nested struct
  // with member initialisers.)
  explicit Regex(std::string_view pattern);
  Regex(std::string_view pattern, Options options);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // True when the pattern matches somewhere in `subject` (unanchored search).
  bool search(std::string_view subject) const;
  // True when the pattern matches the whole of `subject`.
  bool full_match(std::string_view subject) const;
  // The groups of the first match (index 0 is the whole match; an unmatched group is
  // nullopt), or nullopt when there is no match.
  std::optional<std::vector<std::optional<std::string>>> first_match(
      std::string_view subject) const;
  // Replaces every match by `replacement` (taken literally: "$1" and "\\" are not special).
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace text
