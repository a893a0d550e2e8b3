#pragma once
// Tolerant readers of lesson fields, for rules that callers may apply to documents that were
// never validated.

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/lessons/lesson.h"
#include "lib/text/text.h"

namespace velumo::lessons {

// The text at `key` of `mapping`; empty when `mapping` is no mapping or the value no text.
inline std::string_view text_field(const Lesson& mapping, std::string_view key) {
  if (!mapping.is_object()) return {};
  auto it = mapping.find(key);
  if (it == mapping.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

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
