#pragma once
// Ordering helpers shared by the lesson rules.

#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/text/text.h"

namespace velumo::lessons {

// Case-folded text; bytes that are not UTF-8 (a file name on Linux) are kept as they are, so
// that ordering never fails.
inline std::string fold_or_keep(std::string_view s) {
  try {
    return text::fold_case(s);
  } catch (const std::invalid_argument&) {
    return std::string(s);
  }
}

}  // namespace velumo::lessons
