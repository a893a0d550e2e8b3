#pragma once
// The lesson document and the rules that name, file and classify it.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velumo::lessons {

// A lesson: a mapping of six sections (version, general, launch, activities, summary,
// metacognition), member order kept.
using Lesson = nlohmann::ordered_json;

// The blank lesson from which every new lesson starts. Take a copy before filling it in.
extern const Lesson EMPTY_LESSON;

// The name under which lessons without a sequence are listed, grouped and placed.
inline constexpr std::string_view NO_SEQUENCE = "Sans séquence";

// The subject shown for a lesson whose subject is empty or absent.
inline constexpr std::string_view DEFAULT_SUBJECT = "Autres disciplines";

// The slug given to a title that holds nothing a slug can keep.
inline constexpr std::string_view DEFAULT_SLUG = "nouvelle-lecon";

// True when `slug` matches "[a-z0-9à-ÿ-]+" as a whole (no normalisation).
bool is_valid_slug(std::string_view slug);

// Title to slug: lower-cased, trimmed, runs outside [a-z0-9à-ÿ] become one hyphen, hyphens
// trimmed; "nouvelle-lecon" when nothing is left. Always a valid slug.
std::string slugify(std::string_view title);

// Subject to one of the domain keys "languages", "maths", "world", "other".
std::string domain_for(std::string_view subject);

}  // namespace velumo::lessons
