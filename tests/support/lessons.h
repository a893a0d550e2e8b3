#pragma once
// Lesson documents for the tests that link app_lessons: the blank lesson a new lesson starts
// from, with chosen general fields.

#include <stdexcept>

#include "app/lessons/lesson.h"

namespace velumo::support {

// EMPTY_LESSON with the `general` fields of the object given set, in its order: fields the
// blank lesson has keep their place, others follow it, e.g. lesson({{"title", "Dictée"}}).
// Anything but an object (say a list of pairs, which converts to an array) is refused.
inline lessons::Lesson lesson(const lessons::Lesson& general = lessons::Lesson::object()) {
  if (!general.is_object()) throw std::invalid_argument("general fields: " + general.dump());
  lessons::Lesson result = lessons::EMPTY_LESSON;
  for (const auto& [key, value] : general.items()) result["general"][key] = value;
  return result;
}

}  // namespace velumo::support
