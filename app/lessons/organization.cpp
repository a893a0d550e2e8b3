// Under which sequence, number and subdomain a lesson is listed, and how numbers order.

#include "app/lessons/fields.h"
#include "app/lessons/lesson_store.h"
#include "lib/text/text.h"

namespace velumo::lessons {

std::strong_ordering NumberKey::operator<=>(const NumberKey& other) const {
  if (auto c = kind <=> other.kind; c != 0) return c;
  if (kind == 0) {
    // Digits carry no leading zeros, so the longer run is the larger value.
    if (auto c = digits.size() <=> other.digits.size(); c != 0) return c;
    return digits <=> other.digits;
  }
  return folded <=> other.folded;
}

std::pair<std::string, std::string> LessonStore::_organization(const Lesson& general) {
  // "S2 · L3", "S1L4", "(S01/L02)", "s3-l12": a sequence and a lesson number in the title.
  static const text::Regex kTitleCode(R"(\bS\s*(\d+)\s*[·.\-/–—:]?\s*L\s*(\d+)\b)",
                                      {.case_insensitive = true});

  std::string sequence = text::trim(text_field(general, "sequence"));
  std::string number = text::trim(text_field(general, "lesson_number"));
  if (sequence.empty() || number.empty()) {
    const std::string_view title = text_field(general, "title");
    if (!title.empty()) {
      if (auto groups = kTitleCode.first_match(title)) {
        if (sequence.empty() && (*groups)[1]) sequence = "Séquence " + *(*groups)[1];
        if (number.empty() && (*groups)[2]) number = *(*groups)[2];
      }
    }
  }
  if (sequence.empty()) sequence = NO_SEQUENCE;
  return {std::move(sequence), std::move(number)};
}

std::string LessonStore::_subdomain(const Lesson& general) {
  std::string subdomain = text::trim(text_field(general, "subdomain"));
  if (!subdomain.empty()) return subdomain;
  if (fold_or_keep(text_field(general, "subject")) == "français") {
    const std::string sequence = fold_or_keep(text_field(general, "sequence"));
    if (sequence.starts_with("parcours")) return "Parcours";
    if (sequence.starts_with("projet")) return "Projet";
    return "Module";
  }
  return "Non classé";
}

NumberKey LessonStore::_number_key(std::string_view number) {
  NumberKey key;
  // Any decimal digit counts, not only ASCII: the organization rule copies digits of other
  // scripts from titles as written.
  if (auto digits = text::first_digit_run(number)) {
    key.kind = 0;
    key.digits = std::move(*digits);
    return key;
  }
  key.kind = 1;
  key.folded = fold_or_keep(number);
  return key;
}

}  // namespace velumo::lessons
