#pragma once
// The general section of a lesson, read once into named fields. Every page, the planner, the
// PDF and the store's organization rules read a lesson's general section through this reader.
// The document itself stays the ordered JSON the file holds, so that unknown fields and the
// order of keys survive a save: a GeneralSection is a view into it and must not outlive it.
//
// Tolerant: it reads any value, validated or not. A field that is absent, or a general section
// that is no mapping, reads as null.

#include <compare>
#include <string>
#include <string_view>
#include <utility>

#include "app/lessons/lesson.h"

namespace velumo::lessons {

// The member `key` of `object`; a shared null when absent or when `object` is no mapping.
const Lesson& member(const Lesson& object, std::string_view key);

// The text at `key` of `object` (any section of a lesson); empty when absent, when `object` is
// no mapping or when the value is no text.
std::string text_at(const Lesson& object, std::string_view key);

// Neither null (absent) nor the empty text: a planning field counts as set.
bool is_set(const Lesson& value);

// One field of the general section as the document holds it.
class GeneralField {
 public:
  GeneralField() = default;
  GeneralField(std::string_view name, const Lesson& value) : name_(name), value_(&value) {}

  // The value as written; null when absent.
  const Lesson& value() const;
  // The text, or "" when the field is absent or holds no text.
  std::string_view text() const;
  // Neither absent, null nor the empty text.
  bool is_set() const;
  // Texts as written, other scalars in their JSON spelling: a number that slipped past the
  // schema still reads, and anything stranger fails to read later instead of vanishing.
  std::string spelled() const;
  // The text, "" when absent; a value of another kind throws std::invalid_argument ("lesson
  // field is not a text: NAME"), for readers of documents that must have been validated.
  std::string strict_text() const;
  // Like strict_text(), but an absent field throws std::invalid_argument too.
  std::string required_text() const;

 private:
  std::string_view name_;
  const Lesson* value_ = nullptr;
};

struct GeneralSection {
  GeneralField title, sequence, lesson_number, week_number, subject, subdomain, level, duration;
  GeneralField planning_year, planning_day, planning_period, planning_hidden;

  // The section of a whole lesson document (its "general" member).
  static GeneralSection of_lesson(const Lesson& lesson);
  // The section from the general mapping itself.
  static GeneralSection of_mapping(const Lesson& general);
};

// Under which sequence and lesson number a lesson is listed, grouped and placed.
struct Organization {
  std::string sequence;       // NO_SEQUENCE when there is none
  std::string lesson_number;  // may be empty
};

// The organization rule: the trimmed sequence and lesson number, else what a title such as
// "S2 · L3" names, else NO_SEQUENCE and "".
Organization organization(const GeneralSection& general);

// The subdomain rule: the trimmed subdomain, else "Parcours", "Projet" or "Module" in French
// by the sequence's first word, else "Non classé".
std::string subdomain(const GeneralSection& general);

// Orders lesson numbers: (0, first digit run's value) before (1, case-folded text).
struct NumberKey {
  int kind = 1;        // 0: holds digits, 1: no digits
  std::string digits;  // kind 0: the first run's value in ASCII digits, no leading zeros ("0"
                       // for zero); compared by value
  std::string folded;  // kind 1: the case-folded text, compared by code point
  std::strong_ordering operator<=>(const NumberKey& other) const;
  bool operator==(const NumberKey&) const = default;
};

// The ordering key of a lesson number. Digits of any script count.
NumberKey number_key(std::string_view number);

}  // namespace velumo::lessons
