// The general section's reader, and the rules that decide under which sequence, number and
// subdomain a lesson is listed and how numbers order.

#include "app/lessons/general_section.h"

#include <stdexcept>

#include "app/lessons/fields.h"
#include "app/lessons/lesson_store.h"
#include "lib/text/text.h"

namespace velumo::lessons {
namespace {

// A function-local static gives one null Lesson for the whole run, so the references handed out
// stay valid. strict_text and required_text compare addresses with it to tell an absent field from
// a null stored in the document.
const Lesson& null_value() {
  static const Lesson null;
  return null;
}

}  // namespace

// An absent key and a non-mapping both give the shared null, so calls chain without checks, as in
// member(member(doc, "general"), "title").
const Lesson& member(const Lesson& object, std::string_view key) {
  if (!object.is_object()) return null_value();
  const auto found = object.find(key);
  return found == object.end() ? null_value() : *found;
}

std::string text_at(const Lesson& object, std::string_view key) {
  const Lesson& value = member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// A default-constructed field has no pointer and reads as null, like an absent one.
const Lesson& GeneralField::value() const { return value_ ? *value_ : null_value(); }

std::string_view GeneralField::text() const {
  const Lesson& v = value();
  // The view points into the document's own string and lasts only while the document does.
  return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view();
}

// Numbers, booleans, 0 and false all count as set; only null and "" do not.
bool is_set(const Lesson& value) {
  return !value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty());
}

bool GeneralField::is_set() const { return lessons::is_set(value()); }

// A number 3 and a text "3" both give "3"; a mapping or a list gives its JSON text.
std::string GeneralField::spelled() const {
  const Lesson& v = value();
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// A null written in the document sits at another address than the shared null, so it is not absent
// and throws here as a non-text.
std::string GeneralField::strict_text() const {
  if (value_ == nullptr || value_ == &null_value()) return {};  // absent
  const Lesson& v = *value_;
  if (!v.is_string()) {
    throw std::invalid_argument("lesson field is not a text: " + std::string(name_));
  }
  return v.get<std::string>();
}

std::string GeneralField::required_text() const {
  if (value_ == nullptr || value_ == &null_value()) {
    throw std::invalid_argument("lesson field is missing: " + std::string(name_));
  }
  return strict_text();
}

GeneralSection GeneralSection::of_lesson(const Lesson& lesson) {
  return of_mapping(member(lesson, "general"));
}

// Each field keeps a pointer into `general` or to the shared null, which is why the section must
// not outlive the document.
GeneralSection GeneralSection::of_mapping(const Lesson& general) {
  const auto field = [&general](std::string_view name) {
    return GeneralField(name, member(general, name));
  };
  GeneralSection s;
  s.title = field("title");
  s.sequence = field("sequence");
  s.lesson_number = field("lesson_number");
  s.week_number = field("week_number");
  s.subject = field("subject");
  s.subdomain = field("subdomain");
  s.level = field("level");
  s.duration = field("duration");
  s.planning_year = field("planning_year");
  s.planning_day = field("planning_day");
  s.planning_period = field("planning_period");
  s.planning_hidden = field("planning_hidden");
  return s;
}

std::strong_ordering NumberKey::operator<=>(const NumberKey& other) const {
  // Kind comes first, so every number with digits sorts before every number without. With digits,
  // "9" against "12" is decided by length (1 < 2); "12" against "13" has equal lengths and is
  // compared character by character.
  if (auto c = kind <=> other.kind; c != 0) return c;
  if (kind == 0) {
    // Digits carry no leading zeros, so the longer run is the larger value.
    if (auto c = digits.size() <=> other.digits.size(); c != 0) return c;
    return digits <=> other.digits;
  }
  return folded <=> other.folded;
}

Organization organization(const GeneralSection& general) {
  // "S2 · L3", "S1L4", "(S01/L02)", "s3-l12": a sequence and a lesson number in the title.
  static const text::Regex kTitleCode(R"(\bS\s*(\d+)\s*[·.\-/–—:]?\s*L\s*(\d+)\b)",
                                      {.case_insensitive = true});

  // Stored fields win over the title, which only fills whichever of the two is blank. With title
  // "S2 · L3", sequence "" and number "7", the result is "Séquence 2" and "7". The group is copied
  // as written, so "S01" gives "Séquence 01".
  std::string sequence = text::trim(general.sequence.text());
  std::string number = text::trim(general.lesson_number.text());
  if (sequence.empty() || number.empty()) {
    const std::string_view title = general.title.text();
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

std::string subdomain(const GeneralSection& general) {
  std::string own = text::trim(general.subdomain.text());
  if (!own.empty()) return own;
  // Both tests run on case-folded text, so "Français" matches and "Parcours 2" gives "Parcours".
  // The sequence is not trimmed here, so a leading space makes it fall through to "Module".
  if (fold_or_keep(general.subject.text()) == "français") {
    const std::string sequence = fold_or_keep(general.sequence.text());
    if (sequence.starts_with("parcours")) return "Parcours";
    if (sequence.starts_with("projet")) return "Projet";
    return "Module";
  }
  return "Non classé";
}

NumberKey number_key(std::string_view number) {
  NumberKey key;
  // Any decimal digit counts, not only ASCII: the organization rule copies digits of other
  // scripts from titles as written.
  if (auto digits = text::first_digit_run(number)) {
    // Only the first digit run counts: "12a" and "12b" both give kind 0 with digits "12" and an
    // empty folded text, so they compare equal.
    key.kind = 0;
    key.digits = std::move(*digits);
    return key;
  }
  key.kind = 1;
  key.folded = fold_or_keep(number);
  return key;
}

// Adapters that give the store the same rules as the pages, returned as a plain pair.
std::pair<std::string, std::string> LessonStore::_organization(const Lesson& general) {
  Organization o = organization(GeneralSection::of_mapping(general));
  return {std::move(o.sequence), std::move(o.lesson_number)};
}

std::string LessonStore::_subdomain(const Lesson& general) {
  return subdomain(GeneralSection::of_mapping(general));
}

NumberKey LessonStore::_number_key(std::string_view number) { return number_key(number); }

}  // namespace velumo::lessons
