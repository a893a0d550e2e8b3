#include "app/lessons/lesson.h"

#include <array>

#include "app/lessons/slug_chars.h"
#include "lib/text/text.h"

namespace velumo::lessons {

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
    if (n == 0 || lowered[i] == '-') {
      in_run = true;
      ++i;  // the bytes of a refused character are skipped one by one: none of them can start
            // an allowed character, since continuation bytes never do
      continue;
    }
    if (in_run && !slug.empty()) slug += '-';
    in_run = false;
    slug.append(lowered, i, n);
    i += n;
  }
  if (slug.empty()) return std::string(DEFAULT_SLUG);
  return slug;
}

std::string domain_for(std::string_view subject) {
  struct Row {
    std::array<std::string_view, 5> needles;
    std::string_view key;
  };
  static constexpr std::array<Row, 3> kRows = {{
      {{"français", "allemand", "anglais", "italien", "langue"}, "languages"},
      {{"math"}, "maths"},
      {{"scien", "histoire", "géo", "nature"}, "world"},
  }};
  const std::string folded = text::fold_case(subject);
  for (const Row& row : kRows) {
    for (std::string_view needle : row.needles) {
      if (!needle.empty() && folded.find(needle) != std::string::npos) return std::string(row.key);
    }
  }
  return "other";
}

}  // namespace velumo::lessons
