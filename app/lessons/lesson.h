#pragma once
// The lesson document and the rules that name, file and classify it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/jsonschema/jsonschema.h"

namespace velumo::lessons {

// A lesson: a mapping of six sections (version, general, launch, activities, summary,
// metacognition), member order kept.
using Lesson = nlohmann::ordered_json;

// The blank lesson from which every new lesson starts. Take a copy before filling it in.
extern const Lesson EMPTY_LESSON;

// The title shown for a lesson whose title is empty: on its sheet (and as the PDF document's
// title), in the editor's heading and on the planner.
inline constexpr std::string_view UNTITLED_LESSON = "Leçon sans titre";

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

// A domain of subjects: its key (which colours its lessons on every page and sheet) and its
// French name.
struct Domain {
  std::string_view key;
  std::string_view name;
};

// The domains, in the order in which pages list them. The last one takes every subject that no
// other domain claims.
inline constexpr std::array<Domain, 4> DOMAINS{{
    {"languages", "Langues"},
    {"maths", "Mathématiques"},
    {"world", "Sciences, histoire et géographie"},
    {"other", "Autres domaines"},
}};

// Subject to one of the domain keys "languages", "maths", "world", "other".
std::string domain_for(std::string_view subject);

// The French name of a domain key; that of the last domain for any text that is no key.
std::string_view domain_name(std::string_view key);

// The largest whole number that every road of a lesson keeps exactly: the editor's page holds
// numbers as doubles, which count whole numbers exactly up to 2^53 - 1.
inline constexpr std::int64_t LARGEST_EXACT_INTEGER = (std::int64_t{1} << 53) - 1;

// A value of a lesson that no save could write back as it was read.
struct UnfaithfulValue {
  std::vector<jsonschema::PathElement> path;  // keys and positions from the root
  std::string message;                        // French, says how to fix it
};

// Every value of `document` that has no faithful JSON form, in document order: a YAML
// timestamp (a date the reader does not keep as text), an infinity or not-a-number, a whole
// number beyond LARGEST_EXACT_INTEGER in either direction. Saving such a lesson would change
// the value (a date into byte codes, .inf into null, a large number into a rounded one), so a
// lesson holding one is refused like any lesson that fails its schema.
std::vector<UnfaithfulValue> unfaithful_values(const Lesson& document);

// The reason given for a whole number (its decimal text) beyond LARGEST_EXACT_INTEGER.
std::string too_large_integer_reason(std::string_view digits);

}  // namespace velumo::lessons
