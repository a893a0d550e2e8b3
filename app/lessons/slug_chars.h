#pragma once
// The characters a slug may hold, tested on UTF-8 bytes: a to z, 0 to 9, the hyphen, and the
// code points U+00E0 to U+00FF, which UTF-8 writes as 0xC3 followed by 0xA0 to 0xBF.

#include <cstddef>
#include <string_view>

namespace velumo::lessons {

// The byte length of the slug character starting at `s[i]`, or 0 when none starts there.
inline std::size_t slug_char_length(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') return 1;
  if (c == 0xC3 && i + 1 < s.size()) {
    const unsigned char next = static_cast<unsigned char>(s[i + 1]);
    if (next >= 0xA0 && next <= 0xBF) return 2;
  }
  return 0;
}

}  // namespace velumo::lessons
