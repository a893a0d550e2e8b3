#pragma once
// The French descriptions of validation errors. They follow the field name on the line a
// teacher reads ("general: champ obligatoire manquant : title"), so they are short and
// start with a lower-case letter.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/jsonschema/jsonschema.h"

namespace jsonschema::detail::messages {

// "doit être un texte", "doit être un texte ou un nombre entier", ... for a TypeBit mask.
std::string wrong_type(std::uint8_t types);

std::string missing_field(std::string_view key);
std::string missing_dependent_field(std::string_view key, std::string_view because_of);
std::string field_not_allowed(std::string_view key);
std::string field_name_not_allowed(std::string_view key);

std::string too_short(std::uint64_t min_code_points);
std::string too_long(std::uint64_t max_code_points);
std::string too_few_items(std::uint64_t min);
std::string too_many_items(std::uint64_t max);
std::string too_few_fields(std::uint64_t min);
std::string too_many_fields(std::uint64_t max);
std::string too_few_matching_items(std::uint64_t min);
std::string too_many_matching_items(std::uint64_t max);
std::string duplicate_items(std::size_t first, std::size_t second);

std::string below_minimum(const Json& limit);
std::string above_maximum(const Json& limit);
std::string not_above(const Json& limit);
std::string not_below(const Json& limit);
std::string not_multiple_of(const Json& divisor);

inline constexpr std::string_view kValueNotAllowed = "valeur non autorisée";
inline constexpr std::string_view kItemNotAllowed = "élément non autorisé";
inline constexpr std::string_view kPatternMismatch = "ne respecte pas la forme attendue";
inline constexpr std::string_view kNoAlternative = "ne correspond à aucune des formes permises";
inline constexpr std::string_view kSeveralAlternatives =
    "correspond à plusieurs formes alors qu’une seule est permise";
inline constexpr std::string_view kBadUtf8 = "texte mal encodé (UTF-8 invalide)";
inline constexpr std::string_view kTooDeep = "structure trop profondément imbriquée";

}  // namespace jsonschema::detail::messages
