/*
 * Builds the short French messages that the validator attaches to its errors, one function per
 * kind of failure. Counts in characters, items or fields go through count(), and numeric limits
 * are printed by format_number. A few limits get their own wording instead of a number, such as a
 * minimum length of 1 or a maximum of 0.
 */
#include "lib/jsonschema/messages.h"

#include <vector>

#include "lib/jsonschema/values.h"

namespace jsonschema::detail::messages {

namespace {

// "1 caractère", "2 caractères": French uses the singular for 0 and 1.
std::string count(std::uint64_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n <= 1 ? singular : plural);
}

}  // namespace

// Names each type whose bit is set, in a fixed order, joined by commas and a final " ou ": kString
// | kInteger | kNull gives "doit être un texte, un nombre entier ou vide". Dropping kInteger when
// kNumber is present avoids "un nombre entier ou un nombre".
std::string wrong_type(std::uint8_t types) {
  if (types & kNumber) types &= ~kInteger;  // every integer is a number
  static const std::pair<std::uint8_t, std::string_view> kNames[] = {
      {kString, "un texte"},  {kInteger, "un nombre entier"},
      {kNumber, "un nombre"}, {kBoolean, "un booléen (vrai ou faux)"},
      {kArray, "une liste"},  {kObject, "un ensemble de champs"},
      {kNull, "vide"},
  };
  std::vector<std::string_view> names;
  for (const auto& [bit, name] : kNames) {
    if (types & bit) names.push_back(name);
  }
  std::string out = "doit être ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " ou " : ", ";
    out += names[i];
  }
  return out;
}

std::string missing_field(std::string_view key) {
  return "champ obligatoire manquant : " + std::string(key);
}

std::string missing_dependent_field(std::string_view key, std::string_view because_of) {
  return "champ obligatoire manquant : " + std::string(key) + " (exigé avec " +
         std::string(because_of) + ")";
}

std::string field_not_allowed(std::string_view key) {
  return "champ non autorisé : " + std::string(key);
}

std::string field_name_not_allowed(std::string_view key) {
  return "nom de champ non autorisé : " + std::string(key);
}

std::string too_short(std::uint64_t min) {
  // A minimum of 1 is worded as non-emptiness rather than "au moins 1 caractère".
  if (min == 1) return "ne doit pas être vide";
  return "doit contenir au moins " + count(min, "caractère", "caractères");
}

std::string too_long(std::uint64_t max) {
  // A maximum of 0 is worded as "doit être vide" rather than "au plus 0 caractère".
  if (max == 0) return "doit être vide";
  return "doit contenir au plus " + count(max, "caractère", "caractères");
}

std::string too_few_items(std::uint64_t min) {
  return "doit contenir au moins " + count(min, "élément", "éléments");
}

std::string too_many_items(std::uint64_t max) {
  return "doit contenir au plus " + count(max, "élément", "éléments");
}

std::string too_few_fields(std::uint64_t min) {
  return "doit contenir au moins " + count(min, "champ", "champs");
}

std::string too_many_fields(std::uint64_t max) {
  return "doit contenir au plus " + count(max, "champ", "champs");
}

std::string too_few_matching_items(std::uint64_t min) {
  // A minimum of 1 is spelled "un élément"; any other count keeps the plural form.
  if (min == 1) return "doit contenir au moins un élément de la forme attendue";
  return "doit contenir au moins " + std::to_string(min) + " éléments de la forme attendue";
}

std::string too_many_matching_items(std::uint64_t max) {
  return "doit contenir au plus " + count(max, "élément", "éléments") + " de la forme attendue";
}

std::string duplicate_items(std::size_t first, std::size_t second) {
  return "éléments identiques aux positions " + std::to_string(first) + " et " +
         std::to_string(second);
}

std::string below_minimum(const Json& limit) {
  return "doit être supérieur ou égal à " + format_number(limit);
}

std::string above_maximum(const Json& limit) {
  return "doit être inférieur ou égal à " + format_number(limit);
}

std::string not_above(const Json& limit) {
  return "doit être strictement supérieur à " + format_number(limit);
}

std::string not_below(const Json& limit) {
  return "doit être strictement inférieur à " + format_number(limit);
}

std::string not_multiple_of(const Json& divisor) {
  return "doit être un multiple de " + format_number(divisor);
}

}  // namespace jsonschema::detail::messages
