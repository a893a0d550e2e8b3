/*
 * Holds the blank lesson, the slug rules, the subject-to-domain mapping and the search for values
 * that no save could write back as read. Both is_valid_slug and slugify walk the text with
 * slug_char_length, taking its result as the byte length of an allowed character at that position
 * and zero as a refusal. unfaithful_values walks the whole document depth first through
 * collect_unfaithful, which judges each scalar with unfaithful_reason and records the path it was
 * found at.
 */
#include "app/lessons/lesson.h"

#include <array>
#include <cmath>

#include "app/lessons/slug_chars.h"
#include "lib/text/text.h"
#include "lib/yaml/yaml.h"

namespace velumo::lessons {

// Being ordered_json, the sections and their fields keep this order when the blank lesson is
// written out; activities and metacognition start as empty arrays, not null.
const Lesson EMPTY_LESSON = {
    {"version", 1},
    {"general",
     {
         {"title", ""},
         {"sequence", ""},
         {"lesson_number", ""},
         {"week_number", ""},
         {"subject", ""},
         {"subdomain", ""},
         {"level", ""},
         {"duration", ""},
     }},
    {"launch",
     {
         {"previous_link", ""},
         {"objective", ""},
         {"task_announcement", ""},
     }},
    {"activities", Lesson::array()},
    {"summary",
     {
         {"key_learnings", ""},
         {"challenges", ""},
         {"strategies", ""},
         {"closing", ""},
     }},
    {"metacognition", Lesson::array()},
};

bool is_valid_slug(std::string_view slug) {
  if (slug.empty()) return false;
  for (std::size_t i = 0; i < slug.size();) {
    std::size_t n = slug_char_length(slug, i);
    // One position that no allowed character starts at refuses the whole slug.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string slugify(std::string_view title) {
  const std::string lowered = text::trim(text::to_lower(title));
  std::string slug;
  slug.reserve(lowered.size());
  bool in_run = false;  // inside a run of characters that a slug cannot hold
  for (std::size_t i = 0; i < lowered.size();) {
    std::size_t n = slug_char_length(lowered, i);
    // A hyphen counts as part of a run, so hyphens and refused characters next to each other
    // collapse into one hyphen: "les  fractions -- 2" becomes "les-fractions-2".
    if (n == 0 || lowered[i] == '-') {
      in_run = true;
      ++i;  // the bytes of a refused character are skipped one by one: none of them can start
            // an allowed character, since continuation bytes never do
      continue;
    }
    // A hyphen is added only before a kept character and only after one has been kept, so a
    // leading run is dropped and a trailing run never adds one.
    if (in_run && !slug.empty()) slug += '-';
    in_run = false;
    slug.append(lowered, i, n);
    i += n;
  }
  // A title with nothing a slug can hold, such as "!!!", falls back to the default slug.
  if (slug.empty()) return std::string(DEFAULT_SLUG);
  return slug;
}

std::string domain_for(std::string_view subject) {
  struct Row {
    std::array<std::string_view, 5> needles;
    std::string_view key;
  };
  // Rows are tried in order and needles match as substrings, so "Histoire des maths" is claimed by
  // the "math" row before "histoire" is tried.
  static constexpr std::array<Row, 3> kRows = {{
      {{"français", "allemand", "anglais", "italien", "langue"}, DOMAINS[0].key},
      {{"math"}, DOMAINS[1].key},
      {{"scien", "histoire", "géo", "nature"}, DOMAINS[2].key},
  }};
  const std::string folded = text::fold_case(subject);
  for (const Row& row : kRows) {
    for (std::string_view needle : row.needles) {
      // Shorter rows pad their array with empty views; an empty needle would match any subject at
      // position 0, hence the check.
      if (!needle.empty() && folded.find(needle) != std::string::npos) return std::string(row.key);
    }
  }
  // A subject that no needle matches, the empty one included, goes to the last domain.
  return std::string(DOMAINS.back().key);
}

std::string_view domain_name(std::string_view key) {
  for (const Domain& domain : DOMAINS) {
    if (domain.key == key) return domain.name;
  }
  return DOMAINS.back().name;
}

namespace {

// What makes `value` unfaithful, or nothing.
std::string unfaithful_reason(const Lesson& value) {
  if (value.is_binary()) {
    // The date's own text is read back from the binary's bytes so that the message can quote it.
    if (yaml::is_timestamp(value)) {
      const auto& bytes = value.get_binary();
      const std::string text(bytes.begin(), bytes.end());
      return "la date " + text +
             " ne peut pas être conservée telle quelle ; écrivez-la entre guillemets (\"" + text +
             "\")";
    }
    return "valeur binaire impossible à conserver telle quelle";
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) {
      return "la valeur .nan (pas un nombre) ne peut pas être conservée telle quelle ; "
             "écrivez-la entre guillemets (\".nan\") ou remplacez-la par un nombre";
    }
    if (std::isinf(number)) {
      const std::string text = number < 0 ? "-.inf" : ".inf";
      return "la valeur infinie " + text +
             " ne peut pas être conservée telle quelle ; écrivez-la entre guillemets (\"" + text +
             "\") ou remplacez-la par un nombre";
    }
    // Any finite floating-point number is kept as it is.
    return {};
  }
  // Unsigned values are checked against the upper bound only; signed ones in both directions, and
  // the unsigned test comes first because is_number_integer is true for them too. 9007199254740992
  // is refused, -9007199254740991 kept.
  const bool too_large =
      (value.is_number_unsigned() &&
       value.get<std::uint64_t>() > static_cast<std::uint64_t>(LARGEST_EXACT_INTEGER)) ||
      (value.is_number_integer() && !value.is_number_unsigned() &&
       (value.get<std::int64_t>() > LARGEST_EXACT_INTEGER ||
        value.get<std::int64_t>() < -LARGEST_EXACT_INTEGER));
  if (too_large) {
    // dump gives the number's decimal text for the message.
    return too_large_integer_reason(value.dump());
  }
  return {};
}

void collect_unfaithful(const Lesson& value, std::vector<jsonschema::PathElement>& path,
                        std::vector<UnfaithfulValue>& out) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      // One path vector is shared through the recursion: each child pushes its key or position and
      // pops it after, so an entry copies the path as it stands at that value.
      path.emplace_back(key);
      collect_unfaithful(member, path, out);
      path.pop_back();
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      path.emplace_back(i);
      collect_unfaithful(value[i], path, out);
      path.pop_back();
    }
  } else if (std::string reason = unfaithful_reason(value); !reason.empty()) {
    out.push_back({path, std::move(reason)});
  }
}

}  // namespace

std::string too_large_integer_reason(std::string_view digits) {
  const std::string text(digits);
  return "le nombre entier " + text +
         " est trop grand pour être conservé exactement (au plus 9007199254740991 en valeur "
         "absolue) ; écrivez-le entre guillemets (\"" +
         text + "\")";
}

std::vector<UnfaithfulValue> unfaithful_values(const Lesson& document) {
  std::vector<UnfaithfulValue> out;
  std::vector<jsonschema::PathElement> path;
  collect_unfaithful(document, path, out);
  return out;
}

}  // namespace velumo::lessons
