#pragma once
// Full-text search over the lessons of a listing: every text of every lesson, matched word by
// word after Unicode full case folding with accents removed, and snippets that show where.
//
// Each lesson's searchable text (its fields with their folded words) is derived once per
// content and kept in the lesson store's parse memo (see LessonText and derivation()); a
// search then only scans those words.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"

namespace velumo::search {

// The longest query answered, in code points.
inline constexpr std::size_t MAX_QUERY_CHARS = 500;
inline constexpr std::string_view QUERY_TOO_LONG_MESSAGE =
    "La recherche est trop longue : 500 caractères au plus.";
// The most lessons a search returns (the total still counts them all).
inline constexpr std::size_t MAX_RESULTS = 50;
// The longest snippet, in code points, ellipses included.
inline constexpr std::size_t SNIPPET_CHARS = 160;
// The most snippets shown for one lesson.
inline constexpr std::size_t MAX_SNIPPETS = 2;

// `s` folded as the search compares words: Unicode full case folding, then canonical
// decomposition with the non-spacing marks dropped ("Élève" → "eleve", "Straße" → "strasse").
// Malformed UTF-8 bytes are dropped.
std::string fold_for_search(std::string_view s);

// Where a text stands in a lesson, with the editor's own labels.
enum class Section : std::uint8_t { general, launch, activity, summary, metacognition };

// The searchable texts of one lesson document, in the editor's order: the general fields,
// the launch, each activity's fields, the summary, then the metacognition records. Texts that
// are empty, absent or not strings are left out.
class LessonText final : public lessons::LessonDerivative {
 public:
  struct Field {
    Section section;
    std::uint8_t key;     // which field of its section (an index in the section's labels)
    std::uint32_t index;  // 1-based position of the activity or record; 0 elsewhere
    std::string text;     // as written
  };

  static std::shared_ptr<const LessonText> of(const lessons::Lesson& document);

  const std::vector<Field>& fields() const { return fields_; }
  // "Activité 2 · Déroulement", "Mise en projet · Objectif"…
  static std::string where(const Field& field);
  // Whether the field is the lesson's title.
  static bool is_title(const Field& field);

  // The folded words of every field: each field as " w1 w2 … wn " (a space on both sides of
  // every word), fields joined by line feeds so that no phrase runs from one into the next.
  const std::string& words() const { return words_; }
  // The end (in words()) of the title's words; 0 when the title is empty.
  std::size_t title_end() const { return title_end_; }

  std::size_t heap_bytes() const override;

 private:
  std::vector<Field> fields_;
  std::string words_;
  std::size_t title_end_ = 0;
};

// The derivation that lists LessonText with the rows (LessonStore::list(&derivation())).
const lessons::Derivation& derivation();

// One thing that a lesson must contain: a word, or a phrase (words in a row). `prefix`: the
// last word may also be the beginning of a longer word.
struct Term {
  std::vector<std::string> words;  // folded, never empty
  bool prefix = false;
};

// A query read into terms. Text in double quotes ("…", “…”, «…») is a phrase; every other
// word is a term of its own. The last term of the query matches as a prefix, while it is
// being typed. Characters other than letters, digits and marks only separate words. Throws
// InvalidInput(QUERY_TOO_LONG_MESSAGE) beyond MAX_QUERY_CHARS code points.
std::vector<Term> parse_query(std::string_view query);

// A piece of one field around what matched: at most SNIPPET_CHARS code points, white space
// runs shown as one space, "…" where the field's text was cut. `marks` are [start, end) in
// code points of `text`, one per matched word or phrase, in order.
struct Snippet {
  std::string where;
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> marks;
};

struct Hit {
  std::size_t row;  // the position of the lesson in the rows searched
  std::vector<Snippet> snippets;
};

struct Results {
  std::size_t total = 0;  // every lesson that matches
  std::vector<Hit> hits;  // at most MAX_RESULTS
};

// The rows (in list order, with their LessonText from derivation()) that contain every term:
// those whose title holds the most terms first, otherwise in list order. Rows without a
// LessonText (files that do not read as lessons) never match. No terms match nothing.
Results search(const std::vector<Term>& terms, const std::vector<lessons::LessonSummary>& rows);

}  // namespace velumo::search
