#pragma once
// Units, colours and page geometry of the flow layout. Lengths are PDF points (1/72 inch);
// `mm` converts from millimetres.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace flow {

constexpr double mm(double millimetres) { return millimetres * 72.0 / 25.4; }

// An opaque RGB colour, written "#rrggbb".
struct Color {
  std::uint8_t r = 0, g = 0, b = 0;

  // Parses "#rrggbb" (either case). Throws std::invalid_argument for any other text; in a
  // constant expression a bad text is a compile error.
  static constexpr Color hex(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') throw std::invalid_argument("colour is not #rrggbb");
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw std::invalid_argument("colour is not #rrggbb");
    };
    auto byte = [&](std::size_t at) {
      return static_cast<std::uint8_t>(nibble(text[at]) * 16 + nibble(text[at + 1]));
    };
    return Color{byte(1), byte(3), byte(5)};
  }

  // "#rrggbb" in lower case.
  std::string to_hex() const;

  bool operator==(const Color&) const = default;
};

struct PageSize {
  double width = 0;
  double height = 0;

  bool operator==(const PageSize&) const = default;
};

inline constexpr PageSize A4{mm(210), mm(297)};

// The same sheet turned on its side: the longer edge becomes the width.
constexpr PageSize landscape(PageSize size) {
  return size.width >= size.height ? size : PageSize{size.height, size.width};
}

struct Margins {
  double left = 0, right = 0, top = 0, bottom = 0;
};

}  // namespace flow
