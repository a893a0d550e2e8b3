/*
 * Reads whole numbers and positive lesson numbers from JSON values or UTF-8 text, using the text
 * library to classify white space and decimal digits. A Cursor steps through code points, and
 * trim_space, read_whole_number_text and number_text are built on it. read_whole_number and number
 * hand JSON strings to those text readers. Values too large for long long clamp to its limits
 * instead of failing.
 */
#include "app/planner/numbers.h"

#include <limits>

#include "app/planner/placement.h"
#include "lib/text/text.h"

namespace velumo::planner {
namespace {

constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();

// Walks a UTF-8 text one code point at a time; an invalid sequence reads as a negative code
// point, which is neither a digit nor white space.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return pos_ >= text_.size(); }
  // Reads from a copy of the position, so peeking never moves the cursor.
  int32_t peek() const {
    std::size_t next = pos_;
    return text::next_code_point(text_, next);
  }
  void advance() { text::next_code_point(text_, pos_); }
  std::size_t pos() const { return pos_; }

  void skip_space() {
    while (!done() && is_space(peek())) advance();
  }
  // Reads a run of decimal digits; nullopt when there is none. Saturates at kMax.
  std::optional<long long> digits() {
    std::optional<long long> value;
    while (!done()) {
      const int d = digit(peek());
      if (d < 0) break;
      const long long v = value.value_or(0);
      // The test rejects any v where v * 10 + d would pass kMax. Once saturated, v stays at kMax.
      // Example: "12" gives 1, then 1 * 10 + 2 = 12.
      value = v > (kMax - d) / 10 ? kMax : v * 10 + d;
      advance();
    }
    return value;
  }

  static bool is_space(int32_t c) { return text::is_white_space(c); }
  static int digit(int32_t c) { return text::decimal_digit_value(c); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string_view trim_space(std::string_view text) {
  Cursor front(text);
  front.skip_space();
  std::size_t begin = front.pos();
  // Find the end of the last code point that is not white space.
  std::size_t end = begin;
  Cursor rest(text.substr(begin));
  while (!rest.done()) {
    const bool space = Cursor::is_space(rest.peek());
    rest.advance();
    if (!space) end = begin + rest.pos();
  }
  return text.substr(begin, end - begin);
}

long long saturating_add(long long a, long long b) {
  long long result;
  // Overflow needs both operands to share a sign, so the sign of a picks the limit.
  if (__builtin_add_overflow(a, b, &result)) return a > 0 ? kMax : kMin;
  return result;
}

std::optional<long long> read_whole_number_text(std::string_view text) {
  Cursor c(trim_space(text));
  bool negative = false;
  if (!c.done() && (c.peek() == '+' || c.peek() == '-')) {
    negative = c.peek() == '-';
    c.advance();
  }
  std::optional<long long> value = c.digits();
  // Rejects a text with no digits or with anything after them, such as "+" or "12a".
  if (!value || !c.done()) return std::nullopt;
  // -kMax rather than kMin on saturation keeps the value symmetric and harmless.
  return negative ? -*value : *value;
}

std::optional<long long> read_whole_number(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<unsigned long long>();
    // Unsigned values above kMax clamp to kMax.
    return v > static_cast<unsigned long long>(kMax) ? kMax : static_cast<long long>(v);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_string()) return read_whole_number_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// Accepts "n" or "n / m" with optional spaces and returns n. No sign is accepted. Example: " 3/8 "
// gives 3, while "3/" and "0/5" give nullopt.
std::optional<long long> number_text(std::string_view text) {
  Cursor c(text);
  c.skip_space();
  std::optional<long long> first = c.digits();
  if (!first) return std::nullopt;
  c.skip_space();
  if (!c.done() && c.peek() == '/') {
    c.advance();
    c.skip_space();
    if (!c.digits()) return std::nullopt;
    c.skip_space();
  }
  if (!c.done() || *first == 0) return std::nullopt;
  return first;
}

std::optional<long long> number(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<unsigned long long>();
    // Zero is refused here and for signed values below, since a lesson number must be positive.
    if (v == 0) return std::nullopt;
    return v > static_cast<unsigned long long>(kMax) ? kMax : static_cast<long long>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<long long>();
    return v > 0 ? std::optional<long long>(v) : std::nullopt;
  }
  if (value.is_string()) return number_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace velumo::planner
