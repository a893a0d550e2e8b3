/*
 * Sorts plain YAML scalar text into a PlainType and converts such text into Document values.
 * classify_plain tries the fixed words first and then, for text starting with a digit, sign or
 * point, the float, integer and strict timestamp matchers in that order. The make_* converters
 * check their input against the same matchers, strip underscores and signs, and throw ScalarError
 * on text they cannot read or values they cannot hold. Timestamps are parsed into TimestampFields
 * only to check them; the stored value is the original text.
 */
#include "lib/yaml/scalar.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace yaml::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Returns true for an empty view, so callers that need at least one character check the length
// before calling.
template <typename Pred>
bool all_of(std::string_view s, Pred pred) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (s == w) return true;
  }
  return false;
}

// Only ASCII A-Z are lowered; any other byte, including UTF-8 sequences, is copied unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string without_underscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// One or more ":" followed by a base-60 digit group ([0-5]?[0-9]); then the end of the text
// for an integer, or "." and [0-9_]* for a float.
bool match_sexagesimal_tail(std::string_view t, bool fraction) {
  // Example ":30:05" reads two groups and succeeds for an integer; ":7" is one single-digit group;
  // ":60" fails at the first group.
  size_t i = 0;
  int groups = 0;
  while (i < t.size() && t[i] == ':') {
    ++i;
    if (i + 1 < t.size() && is_digit(t[i]) && is_digit(t[i + 1])) {
      // A two-digit group starting with 6-9 is rejected here rather than read as one digit, so
      // ":75" fails instead of matching ":7" and leaving "5".
      if (t[i] > '5') return false;
      i += 2;
    } else if (i < t.size() && is_digit(t[i])) {
      i += 1;
    } else {
      return false;
    }
    ++groups;
  }
  if (groups == 0) return false;
  // The fraction after the point may be empty, so "1:30." matches as a float.
  if (!fraction) return i == t.size();
  if (i >= t.size() || t[i] != '.') return false;
  ++i;
  while (i < t.size() && (is_digit(t[i]) || t[i] == '_')) ++i;
  return i == t.size();
}

std::string_view strip_sign(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

// The sign is stripped first, so each base accepts "+" or "-". The "0b" and "0x" branches need at
// least one character after the prefix, but that character may be "_"; make_int then throws for
// lack of digits.
bool match_int(std::string_view s) {
  std::string_view r = strip_sign(s);
  if (r.empty()) return false;
  if (r.size() > 2 && r.substr(0, 2) == "0b") {
    return all_of(r.substr(2), [](char c) { return c == '0' || c == '1' || c == '_'; });
  }
  if (r.size() > 2 && r.substr(0, 2) == "0x") {
    return all_of(r.substr(2), [](char c) { return is_hex(c) || c == '_'; });
  }
  // A lone "0" is decimal zero; any longer text starting with 0 is read as octal below, e.g. "017"
  // or "0_17".
  if (r == "0") return true;
  if (r[0] == '0') {
    return all_of(r.substr(1), [](char c) { return (c >= '0' && c <= '7') || c == '_'; });
  }
  if (r[0] < '1' || r[0] > '9') return false;
  size_t i = 1;
  while (i < r.size() && (is_digit(r[i]) || r[i] == '_')) ++i;
  // Digits and underscores that run to the end form a decimal integer; anything left over must be
  // a base-60 tail such as ":30:00".
  if (i == r.size()) return true;
  return match_sexagesimal_tail(r.substr(i), false);
}

// "e" or "E", a mandatory sign and digits, ending the text.
bool match_exponent_to_end(std::string_view t) {
  // No exponent at all is accepted, so "1.5" ends here with true.
  if (t.empty()) return true;
  if (t.size() < 3 || (t[0] != 'e' && t[0] != 'E') || (t[1] != '+' && t[1] != '-')) {
    return false;
  }
  return all_of(t.substr(2), is_digit);
}

bool match_float(std::string_view s) {
  // NaN is matched before the sign is stripped, so "-.nan" and "+.nan" fail here and are not NaN.
  if (one_of(s, {".nan", ".NaN", ".NAN"})) return true;
  const bool signed_ = !s.empty() && (s[0] == '+' || s[0] == '-');
  std::string_view r = strip_sign(s);
  if (one_of(r, {".inf", ".Inf", ".INF"})) return true;
  if (r.empty()) return false;
  size_t i = 0;
  if (r[0] == '.') {
    // A leading point takes no sign in YAML 1.1's grammar: "-.5" is a text.
    if (signed_ || r.size() < 2 || !is_digit(r[1])) return false;
    i = 2;
    while (i < r.size() && (is_digit(r[i]) || r[i] == '_')) ++i;
    return match_exponent_to_end(r.substr(i));
  }
  if (!is_digit(r[0])) return false;
  while (i < r.size() && (is_digit(r[i]) || r[i] == '_')) ++i;
  // Digits alone are not a float: "12" fails here and is left for match_int.
  if (i == r.size()) return false;
  // "1:30.5" needs the base-60 tail with a fraction; "1:30" fails here and is classified as an
  // integer.
  if (r[i] == ':') return match_sexagesimal_tail(r.substr(i), true);
  if (r[i] != '.') return false;
  ++i;
  while (i < r.size() && (is_digit(r[i]) || r[i] == '_')) ++i;
  return match_exponent_to_end(r.substr(i));
}

// Offset hour and minute hold magnitudes only; the offset's sign is not kept.
struct TimestampFields {
  int year = 0, month = 0, day = 0;
  bool has_time = false;
  int hour = 0, minute = 0, second = 0;
  bool has_offset = false;
  int offset_hour = 0, offset_minute = 0;
};

// Reads `min`..`max` digits at `i`, greedily.
std::optional<int> read_digits(std::string_view s, size_t& i, size_t min, size_t max) {
  // Digits are consumed up to `max`, even when more follow; the caller sees the next digit as the
  // following character. `i` moves only on success.
  size_t n = 0;
  int value = 0;
  while (n < max && i + n < s.size() && is_digit(s[i + n])) {
    value = value * 10 + (s[i + n] - '0');
    ++n;
  }
  if (n < min) return std::nullopt;
  i += n;
  return value;
}

bool expect(std::string_view s, size_t& i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The timestamp grammar: a date YYYY-MM-DD alone, or YYYY-M-D followed by a time
// (T, t or blanks, then H:MM:SS, an optional fraction and an optional offset).
std::optional<TimestampFields> parse_timestamp(std::string_view s, bool strict) {
  // Example "2001-12-14t21:59:43.10 -05:00" gives 2001/12/14, 21:59:43, fraction skipped, offset
  // hour 5 and minute 0.
  TimestampFields f;
  size_t i = 0;
  auto year = read_digits(s, i, 4, 4);
  if (!year || !expect(s, i, '-')) return std::nullopt;
  auto month = read_digits(s, i, 1, 2);
  if (!month || !expect(s, i, '-')) return std::nullopt;
  auto day = read_digits(s, i, 1, 2);
  if (!day) return std::nullopt;
  f.year = *year;
  f.month = *month;
  f.day = *day;
  if (i == s.size()) {
    // In strict mode a date with no time must be exactly YYYY-MM-DD, so "2001-1-1" alone fails
    // while "2001-1-1 10:00:00" passes.
    if (strict && s.size() != 10) return std::nullopt;
    return f;
  }
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (is_blank(s[i])) {
    while (i < s.size() && is_blank(s[i])) ++i;
  } else {
    return std::nullopt;
  }
  auto hour = read_digits(s, i, 1, 2);
  if (!hour || !expect(s, i, ':')) return std::nullopt;
  auto minute = read_digits(s, i, 2, 2);
  if (!minute || !expect(s, i, ':')) return std::nullopt;
  auto second = read_digits(s, i, 2, 2);
  if (!second) return std::nullopt;
  f.has_time = true;
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  // Fraction digits are skipped, not stored; a bare "." with no digits is also accepted.
  if (expect(s, i, '.')) {
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i == s.size()) return f;
  while (i < s.size() && is_blank(s[i])) ++i;
  // Blanks may come before the zone, which is "Z" or a sign, one or two hour digits and optional
  // ":MM".
  if (expect(s, i, 'Z')) {
    f.has_offset = true;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    ++i;
    auto oh = read_digits(s, i, 1, 2);
    if (!oh) return std::nullopt;
    f.has_offset = true;
    f.offset_hour = *oh;
    if (expect(s, i, ':')) {
      auto om = read_digits(s, i, 2, 2);
      if (!om) return std::nullopt;
      f.offset_minute = *om;
    }
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return f;
}

// Example: 2000 and 2024 are leap years, 1900 is not.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool fields_exist(const TimestampFields& f) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f.year < 1 || f.month < 1 || f.month > 12 || f.day < 1) return false;
  // February gets 29 days only in leap years, so 1900-02-29 is rejected and 2000-02-29 accepted.
  const int last = kDays[f.month - 1] + (f.month == 2 && is_leap(f.year) ? 1 : 0);
  if (f.day > last) return false;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return false;
  // An offset must stay strictly within one day.
  return f.offset_hour * 60 + f.offset_minute < 24 * 60;
}

// Digits of `digits` in `base`, accumulated without overflow; nullopt beyond 2^64 - 1.
std::optional<std::uint64_t> digits_value(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    // Letters map to 10-15 in either case; in base 10 or below they give d >= base and are
    // rejected.
    int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
    if (d >= base) return std::nullopt;
    // The value is multiplied by the base and the digit added with checked arithmetic, so any
    // overflow past 2^64 - 1 returns nullopt.
    if (__builtin_mul_overflow(value, static_cast<std::uint64_t>(base), &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(d), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// Example "1:30:00" gives "1", "30", "00"; text without colons gives one part, and a trailing
// colon gives an empty last part.
std::vector<std::string_view> split_colons(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ':') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Parses a decimal float (no sign, no underscores). Values beyond double's range become
// infinity or zero, as the usual float readers do.
double decimal_float(std::string_view t) {
  double value = 0;
  // std::from_chars takes no leading "+", so callers must remove the sign first.
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Callers pass lowercased text, so checking "e-" also covers "E-": a negative exponent
    // underflows to 0, anything else overflows to infinity.
    const bool tiny = t.find("e-") != std::string_view::npos;
    return tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc() || ptr != t.data() + t.size()) {
    throw ScalarError("nombre à virgule illisible : " + std::string(t));
  }
  return value;
}

}  // namespace

// Empty text is caught by the null words, so text[0] below always exists.
PlainType classify_plain(std::string_view text) {
  if (one_of(text, {"", "~", "null", "Null", "NULL"})) return PlainType::kNull;
  if (one_of(text, {"yes", "Yes", "YES", "no", "No", "NO", "true", "True", "TRUE", "false", "False",
                    "FALSE", "on", "On", "ON", "off", "Off", "OFF"})) {
    return PlainType::kBool;
  }
  if (text == "<<") return PlainType::kMerge;
  if (text == "=") return PlainType::kValue;
  const char first = text[0];
  // Any other first character makes the text a string without running the matchers.
  if (!is_digit(first) && first != '+' && first != '-' && first != '.') return PlainType::kStr;
  if (match_float(text)) return PlainType::kFloat;
  if (match_int(text)) return PlainType::kInt;
  // Only the shape is checked, so "2001-13-45" is classified as a timestamp and make_timestamp
  // later throws for it.
  if (parse_timestamp(text, true)) return PlainType::kTimestamp;
  return PlainType::kStr;
}

Document make_null(std::string_view text) {
  // The comparison ignores case, so "nUlL" is accepted here though classify_plain does not list
  // it.
  if (text.empty() || text == "~" || ascii_lower(text) == "null") return nullptr;
  throw ScalarError("valeur nulle illisible : " + std::string(text));
}

Document make_bool(std::string_view text) {
  const std::string lower = ascii_lower(text);
  // Case is ignored, so "yEs" and "oFF" convert though classify_plain lists only three spellings
  // of each word.
  if (one_of(lower, {"yes", "true", "on"})) return true;
  if (one_of(lower, {"no", "false", "off"})) return false;
  throw ScalarError("booléen illisible : " + std::string(text));
}

Document make_int(std::string_view text) {
  if (!match_int(text)) throw ScalarError("nombre entier illisible : " + std::string(text));
  std::string t = without_underscores(text);
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  std::optional<std::uint64_t> magnitude;
  std::string_view v = t;
  // "0" is matched before the octal branch, which would also read it as zero.
  if (v == "0") {
    magnitude = 0;
  } else if (v.substr(0, 2) == "0b") {
    magnitude = digits_value(v.substr(2), 2);
  } else if (v.substr(0, 2) == "0x") {
    magnitude = digits_value(v.substr(2), 16);
  } else if (v[0] == '0') {
    magnitude = digits_value(v, 8);
  } else if (v.find(':') != std::string_view::npos) {
    std::uint64_t total = 0;
    std::uint64_t base = 1;
    bool ok = true;
    auto parts = split_colons(v);
    // Groups are read from the last one, each weighted by a power of 60: "1:30:00" gives 0 + 30*60
    // + 1*3600 = 5400.
    for (auto it = parts.rbegin(); it != parts.rend() && ok; ++it) {
      auto part = digits_value(*it, 10);
      std::uint64_t term = 0;
      ok = part && !__builtin_mul_overflow(*part, base, &term) &&
           !__builtin_add_overflow(total, term, &total);
      // The multiplier may overflow only after the last group has been added.
      if (ok && std::next(it) != parts.rend()) ok = !__builtin_mul_overflow(base, 60u, &base);
    }
    if (ok) magnitude = total;
  } else {
    magnitude = digits_value(v, 10);
  }
  if (!magnitude) {
    // Either digits are missing ("0x_") or the value exceeds 64 bits.
    throw ScalarError("nombre entier hors des limites prises en charge : " + std::string(text));
  }
  // Positive values are returned as unsigned 64-bit, up to 2^64 - 1; "-0" is also unsigned 0.
  if (!negative || *magnitude == 0) return *magnitude;
  constexpr std::uint64_t kMinMagnitude =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // The largest negative magnitude is 2^63, read as INT64_MIN because its negation does not fit in
  // int64.
  if (*magnitude > kMinMagnitude) {
    throw ScalarError("nombre entier hors des limites prises en charge : " + std::string(text));
  }
  if (*magnitude == kMinMagnitude) return std::numeric_limits<std::int64_t>::min();
  // A magnitude below 2^63 fits in int64, so the cast and negation are exact.
  return -static_cast<std::int64_t>(*magnitude);
}

Document make_float(std::string_view text) {
  // Underscores are removed and the text lowered before the sign is read, so ".INF" and "1E3"
  // match the lowercase checks below.
  std::string t = ascii_lower(without_underscores(text));
  double sign = 1;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    if (t[0] == '-') sign = -1;
    t.erase(0, 1);
  }
  if (t == ".inf") return sign * std::numeric_limits<double>::infinity();
  // NaN ignores any sign that was stripped above.
  if (t == ".nan") return std::numeric_limits<double>::quiet_NaN();
  // The grammar admits the forms that resolve implicitly, whole numbers, and a decimal
  // exponent without a point ("1e3"), which only an explicit !!float tag can reach.
  const bool grammar = match_float(text) || match_int(text);
  // Example "1e3" fails both matchers but passes this check, since it has only digits, e, signs
  // and points and starts with a digit.
  const bool plain_exponent = !t.empty() && all_of(t, [](char c) {
    return is_digit(c) || c == 'e' || c == '+' || c == '-' || c == '.';
  }) && is_digit(t[0]);
  if (!grammar && !plain_exponent) {
    throw ScalarError("nombre à virgule illisible : " + std::string(text));
  }
  // Base-60 floats and integers both take this path: "1:30.5" gives 30.5 + 1*60 = 90.5, and "1:30"
  // gives 90.0.
  if (t.find(':') != std::string::npos) {
    double total = 0;
    double base = 1;
    auto parts = split_colons(t);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      total += decimal_float(*it) * base;
      base *= 60;
    }
    return sign * total;
  }
  // The unsigned text is decimal unless it starts with 0 and has a digit, "x" or "b" next, as in
  // "017" or "0x10".
  const bool decimal = t.empty() || t[0] != '0' || t.size() == 1 || t[1] == '.' || t[1] == 'e';
  // make_int reads the original text, sign included, so "-010" becomes -8.0 and the sign is not
  // applied again.
  if (match_int(text) && !match_float(text) && !decimal) {
    // Whole numbers keep their base: "!!float 0x10" is 16.0.
    Document whole = make_int(text);
    return whole.is_number_unsigned() ? static_cast<double>(whole.get<std::uint64_t>())
                                      : static_cast<double>(whole.get<std::int64_t>());
  }
  // Example "-1_000.5" becomes "1000.5" with sign -1 and gives -1000.5.
  return sign * decimal_float(t);
}

// Unlike classify_plain, this also checks that the date exists and the time and offset are in
// range.
bool is_valid_timestamp(std::string_view text, bool strict) {
  auto fields = parse_timestamp(text, strict);
  return fields && fields_exist(*fields);
}

Document make_timestamp(std::string_view text, bool strict) {
  auto fields = parse_timestamp(text, strict);
  if (!fields) throw ScalarError("date illisible : " + std::string(text));
  if (!fields_exist(*fields)) throw ScalarError("date inexistante : " + std::string(text));
  // The original bytes are stored, so the offset, fraction and separators are kept exactly as
  // written.
  return Document::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kTimestampSubtype);
}

}  // namespace yaml::detail
