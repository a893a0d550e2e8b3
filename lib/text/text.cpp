/*
 * UTF-8 text helpers: strict validation, conversion to and from ICU's UTF-16 strings, case folding
 * and lowering, trimming by Unicode whitespace, digit recognition across scripts and code point
 * counting. Most entry points validate their input and throw std::invalid_argument on ill-formed
 * UTF-8, while with_replacement_characters repairs it instead. The regex and normalisation code
 * build on the detail conversions.
 */
#include "lib/text/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <stdexcept>

#include "lib/text/unicode_string.h"

namespace text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // Bounds of the second byte: they exclude overlong forms (E0, F0), UTF-16 surrogates (ED)
    // and code points above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could start only overlong two-byte forms, 80 to BF are continuation bytes, and F5
    // to FF start nothing, so all of them reach the final else.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text.
    if (n - i < len) return false;
    // E0 80 80 is rejected here, since 80 is below the A0 floor set for E0.
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

namespace detail {

icu::UnicodeString to_unicode(std::string_view s) {
  // Validating first means fromUTF8 never receives ill-formed input.
  if (!is_valid_utf8(s)) throw std::invalid_argument("texte UTF-8 invalide");
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace detail

std::string fold_case(std::string_view s) {
  icu::UnicodeString u = detail::to_unicode(s);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return detail::to_utf8(u);
}

std::string to_lower(std::string_view s) {
  icu::UnicodeString u = detail::to_unicode(s);
  // The root locale applies no language-specific rules.
  u.toLower(icu::Locale::getRoot());
  return detail::to_utf8(u);
}

std::string trim(std::string_view s) {
  if (!is_valid_utf8(s)) throw std::invalid_argument("texte UTF-8 invalide");
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    // The input is valid here, so c is never negative.
    if (!u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, 0, prev, c);
    if (!u_isUWhiteSpace(c)) break;
    end = prev;
  }
  // Both ends are trimmed by Unicode's White_Space property, so U+00A0 goes as well as ASCII
  // spaces.
  return std::string(s.substr(begin, end - begin));
}

int32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto i = static_cast<int32_t>(pos);
  UChar32 c;
  // U8_NEXT moves past one code point, or past an ill-formed sequence while setting c negative.
  // The caller must pass pos < s.size().
  U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? -1 : c;
}

int decimal_digit_value(int32_t code_point) {
  // Decimal digits of any script count, so Arabic-Indic ٤ gives 4 and fullwidth ３ gives 3.
  // Superscript ² is not a decimal digit and gives -1.
  if (code_point < 0 || u_charType(code_point) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(code_point);
}

bool is_white_space(int32_t code_point) { return code_point >= 0 && u_isUWhiteSpace(code_point); }

std::optional<std::string> first_digit_run(std::string_view s) {
  std::optional<std::string> digits;
  for (std::size_t pos = 0; pos < s.size();) {
    // Ill-formed bytes give -1 and act as separators.
    const int value = decimal_digit_value(next_code_point(s, pos));
    if (value < 0) {
      if (digits) break;
      continue;
    }
    if (!digits) digits.emplace();
    // Leading zeros are dropped as digits arrive, so "ab٠٤2x7" yields "42" and stops at x.
    if (!(digits->empty() && value == 0)) digits->push_back(static_cast<char>('0' + value));
  }
  // A run of zeros alone leaves the string empty, which stands for "0". A text with no digits
  // returns nullopt.
  if (digits && digits->empty()) *digits = "0";
  return digits;
}

std::string with_replacement_characters(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    if (next_code_point(s, pos) < 0) {
      // Each ill-formed sequence, as U8_NEXT delimits it, becomes one U+FFFD.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  return out;
}

std::size_t code_point_count(std::string_view s) {
  if (!is_valid_utf8(s)) throw std::invalid_argument("texte UTF-8 invalide");
  std::size_t count = 0;
  for (const char c : s) {
    // In valid UTF-8, each code point has exactly one byte that is not a continuation byte.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace text
