// Full-text search: folding, the searchable text of a lesson, queries, matching, snippets.

#include "app/search/search.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "app/common/errors.h"

namespace velumo::search {
namespace {

using lessons::Lesson;

// What an allocation of `n` bytes takes from the C library's heap (glibc, 64-bit), as the
// parse memo counts it.
constexpr std::size_t heap_bytes_of(std::size_t n) {
  // The 8 added bytes and the rounding up to 16, with a floor of 32, model the allocator's chunk.
  // A request of 20 bytes counts as 32, and one of 100 counts as (100+8+15) rounded down to 16,
  // that is 112.
  return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

std::size_t text_heap_bytes(const std::string& text) {
  // A capacity of 15 or less counts as held inside the string object and costs no heap. Above
  // that, the buffer and its terminating zero are counted.
  return text.capacity() > 15 ? heap_bytes_of(text.capacity() + 1) : 0;
}

// The code points of `s`; malformed bytes are dropped.
std::u32string decode(std::string_view s) {
  std::u32string out;
  // UTF-8 never has fewer bytes than code points, so the byte count is always enough room.
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i past a malformed sequence and sets c negative, which is how such bytes are
    // dropped below.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(c),
            error);
  // U8_APPEND sets the error flag for a surrogate or a value above the Unicode range, and then
  // nothing is appended.
  if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

std::string encode(std::u32string_view s) {
  std::string out;
  // This is only a lower bound, since characters beyond ASCII take two to four bytes.
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_word_char(char32_t c) {
  // Any letter, mark or number category counts, so "3e" or a combining accent stays inside a word,
  // while punctuation and symbols split words.
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool is_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// One code point folded: full case folding, canonical decomposition, non-spacing marks
// dropped. Folding is context-free and the marks go, so folding a text code point by code
// point gives what folding it whole would.
std::string fold_slow(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString folded(static_cast<UChar32>(c));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  // A failed ICU lookup throws instead of returning text that was never folded.
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFD unavailable");
  const icu::UnicodeString decomposed = nfd->normalize(folded, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFD failed");
  std::string out;
  // The decomposed text is UTF-16, so the loop steps by U16_LENGTH to walk whole code points,
  // surrogate pairs included.
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 d = decomposed.char32At(i);
    i += U16_LENGTH(d);
    // Only non-spacing marks (category Mn) are dropped; spacing and enclosing marks stay in the
    // folded text.
    if (u_charType(d) != U_NON_SPACING_MARK) append_utf8(out, static_cast<char32_t>(d));
  }
  return out;
}

// The Latin letters that French and German texts use, folded once.
constexpr char32_t kTableEnd = 0x250;

const std::array<std::string, kTableEnd>& fold_table() {
  // The table is built on the first call and reused afterwards, and C++ runs this initialisation
  // once even with concurrent callers.
  static const std::array<std::string, kTableEnd> table = [] {
    std::array<std::string, kTableEnd> built;
    // Each entry holds fold_slow's result for its code point, so a lookup below kTableEnd makes no
    // ICU call.
    for (char32_t c = 0; c < kTableEnd; ++c) built[c] = fold_slow(c);
    return built;
  }();
  return table;
}

void append_folded(std::string& out, char32_t c) {
  if (c < 0x80) {
    // For ASCII, full case folding only lowers A–Z and NFD changes nothing, so this branch gives
    // what fold_slow would.
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  } else if (c < kTableEnd) {
    out += fold_table()[c];
  } else {
    out += fold_slow(c);
  }
}

// A run of letters, digits and marks: [start, end) in code points, and its folded form.
struct Word {
  std::size_t start;
  std::size_t end;
  std::string folded;
};

std::vector<Word> words_of(std::u32string_view text) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    // start and end count code points of `text`, which lets snippets mark the original characters
    // rather than the folded bytes.
    Word word{i, i, {}};
    // Folding can change the length ("ß" gives "ss"), so the folded form is built apart from
    // [start, end).
    for (; i < text.size() && is_word_char(text[i]); ++i) append_folded(word.folded, text[i]);
    word.end = i;
    // A run made only of non-spacing marks folds to nothing and is not kept as a word.
    if (!word.folded.empty()) words.push_back(std::move(word));
  }
  return words;
}

// `text` with every run of white space made one space, and none at either end.
std::u32string collapse_spaces(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // The flag is set only once something has been written, so leading white space vanishes. A space
  // is written only before the next character, so trailing white space leaves none: "  a \n b "
  // gives "a b".
  bool space = false;
  for (char32_t c : text) {
    if (is_space(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(U' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Labels, by section, in the order of each section's keys.
struct Key {
  const char* name;
  const char* label;
};
// A field's key is its index in these arrays. is_title relies on "title" staying first in
// kGeneral, and `where` reads labels by the same index.
constexpr std::array<Key, 8> kGeneral = {{{"title", "Titre de la leçon"},
                                          {"duration", "Durée"},
                                          {"subject", "Discipline"},
                                          {"subdomain", "Sous-domaine"},
                                          {"level", "Niveau"},
                                          {"sequence", "Séquence"},
                                          {"lesson_number", "N° de leçon"},
                                          {"week_number", "Semaine scolaire"}}};
constexpr std::array<Key, 3> kLaunch = {{{"previous_link", "Rappel du connu"},
                                         {"objective", "Objectif"},
                                         {"task_announcement", "Tâche annoncée"}}};
constexpr std::array<Key, 5> kActivity = {{{"title", "Titre de l’activité"},
                                           {"duration", "Durée"},
                                           {"procedure", "Déroulement"},
                                           {"resources", "Ressources"},
                                           {"exercises", "Exercices / pages"}}};
constexpr std::array<Key, 4> kSummary = {{{"key_learnings", "Essentiel"},
                                          {"challenges", "Points délicats"},
                                          {"strategies", "Stratégies / aides"},
                                          {"closing", "Clôture / suite"}}};
constexpr std::array<Key, 2> kMetacognition = {{{"category", "Rubrique"}, {"content", "Contenu"}}};

// The folded words of a text as " w1 w2 … wn ", or nothing when it holds no word.
std::string spaced_words(std::u32string_view text) {
  std::string out;
  for (const Word& word : words_of(text)) {
    // The leading and closing spaces let a pattern that starts and ends with a space match whole
    // words only: "L’élève" gives " l eleve ".
    out += ' ';
    out += word.folded;
  }
  if (!out.empty()) out += ' ';
  return out;
}

// What a term looks for in a field's spaced words.
std::string pattern_of(const Term& term) {
  std::string pattern;
  for (const std::string& word : term.words) {
    pattern += ' ';
    pattern += word;
  }
  // A prefix term leaves its last word open. {"eleve"} gives " eleve ", but with prefix it gives "
  // eleve", which also finds " eleves ".
  if (!term.prefix) pattern += ' ';
  return pattern;
}

bool word_matches(const std::string& folded, const std::string& wanted, bool prefix) {
  return prefix ? folded.starts_with(wanted) : folded == wanted;
}

// Where the terms match in one field: the marks (merged, in order) and which terms.
struct FieldMatch {
  std::size_t field;
  std::u32string text;  // white space collapsed
  std::vector<std::pair<std::size_t, std::size_t>> marks;
  std::vector<bool> terms;
  std::size_t term_count = 0;
};

FieldMatch match_field(std::size_t index, const LessonText::Field& field,
                       const std::vector<Term>& terms) {
  FieldMatch match{
      index, collapse_spaces(decode(field.text)), {}, std::vector<bool>(terms.size()), 0};
  const std::vector<Word> words = words_of(match.text);
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const Term& term = terms[t];
    const std::size_t n = term.words.size();
    // Every position where the term's n words follow one another gives a mark, so a word repeated
    // in the field is marked each time.
    for (std::size_t i = 0; i + n <= words.size(); ++i) {
      bool all = true;
      for (std::size_t k = 0; k < n && all; ++k) {
        // Only a prefix term's last word may match as a prefix; the earlier words of a phrase must
        // match whole.
        all = word_matches(words[i + k].folded, term.words[k], term.prefix && k + 1 == n);
      }
      if (!all) continue;
      // The mark runs from the first word's start to the last word's end, so the punctuation
      // between a phrase's words is marked too.
      match.marks.emplace_back(words[i].start, words[i + n - 1].end);
      if (!match.terms[t]) {
        match.terms[t] = true;
        ++match.term_count;
      }
    }
  }
  std::sort(match.marks.begin(), match.marks.end());
  std::vector<std::pair<std::size_t, std::size_t>> merged;
  for (const auto& mark : match.marks) {
    // Overlapping marks merge: the phrase "cycle 3" and the word "cycle" on the same text give one
    // mark, which keeps marks ordered and apart.
    if (!merged.empty() && mark.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, mark.second);
    } else {
      merged.push_back(mark);
    }
  }
  match.marks = std::move(merged);
  return match;
}

// The piece of a field's text around its first mark.
Snippet snippet_of(const FieldMatch& match, const LessonText::Field& field) {
  const std::u32string& text = match.text;
  const std::size_t n = text.size();
  std::size_t start = 0;
  std::size_t end = n;
  // A field of at most SNIPPET_CHARS code points is shown whole, apart from trimmed spaces.
  if (n > SNIPPET_CHARS) {
    // Some words before the match, then as much as fits after; cuts fall between words.
    constexpr std::size_t kContextBefore = 40;
    const std::size_t first = match.marks.empty() ? 0 : match.marks.front().first;
    // snap_forward moves a cut forward to the start of a word, never past the first mark, then
    // past any combining marks, so the snippet does not open on an accent cut off from its letter.
    auto snap_forward = [&](std::size_t at) {
      const std::size_t from = at;
      while (at > 0 && at < first && text[at - 1] != U' ') ++at;
      // When no space lies before the mark, the cut falls back to where it was, inside the word.
      if (at == first && from < first && text[at - 1] != U' ') at = from;  // one long word
      while (at < first && is_mark(text[at])) ++at;
      return at;
    };
    start = snap_forward(first > kContextBefore ? first - kContextBefore : 0);
    // If everything from start to the field's end fits with a leading "…", start moves back to
    // fill the snippet from the end. For n=200 with a mark at 180, start is snapped from 41
    // instead of 140.
    if (n - start + (start > 0 ? 1 : 0) <= SNIPPET_CHARS) {
      start = snap_forward(n - (SNIPPET_CHARS - 1));
    } else {
      // One code point is kept for each ellipsis. With n=300 and start=62, end is 62+160−1−1 = 220
      // before the cut moves back to a space.
      end = start + SNIPPET_CHARS - (start > 0 ? 1 : 0) - 1;
      const std::size_t keep = match.marks.empty() ? start : match.marks.front().second;
      // The cut moves back to a space but not into the first mark, so the first match is shown
      // whole.
      std::size_t space = end;
      while (space > keep && text[space] != U' ') --space;
      // With no space after the first mark, the cut stays inside a word. In either case, the
      // following loop drops a letter together with its combining mark rather than split them.
      if (space > keep) end = space;
      while (end > start + 1 && is_mark(text[end])) --end;
    }
  }
  while (start < end && text[start] == U' ') ++start;
  while (end > start && text[end - 1] == U' ') --end;

  Snippet snippet;
  snippet.where = LessonText::where(field);
  // "…" is one code point, so marks shift by one after a leading ellipsis.
  const std::size_t lead = start > 0 ? 1 : 0;
  if (lead) snippet.text = "…";
  snippet.text += encode(std::u32string_view(text).substr(start, end - start));
  if (end < n) snippet.text += "…";
  for (const auto& [from, to] : match.marks) {
    const std::size_t a = std::max(from, start);
    const std::size_t b = std::min(to, end);
    // Marks are clipped to the shown piece, and those wholly outside it are dropped.
    if (a < b) snippet.marks.emplace_back(a - start + lead, b - start + lead);
  }
  return snippet;
}

// The snippets of a matching lesson: the field that holds the most terms, then the one that
// adds the most terms not yet shown (else the next that matches). The title is shown only
// when nothing else matches: the results name it anyway.
std::vector<Snippet> snippets_of(const LessonText& lesson, const std::vector<Term>& terms,
                                 const std::vector<std::string>& patterns) {
  std::vector<FieldMatch> matches;
  const auto& fields = lesson.fields();
  // Only the fields whose folded words hold a term are read again, word by word.
  const std::string_view words = lesson.words();
  std::size_t from = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Line i of words() belongs to field i, since `of` adds a line and a field together. The last
    // line has no line feed, which find reports as npos.
    const std::size_t to = std::min(words.find('\n', from), words.size());
    const std::string_view field_words = words.substr(from, to - from);
    from = to + 1;
    // A field whose line holds none of the patterns cannot match, so match_field's slower
    // word-by-word pass is skipped for it.
    if (std::none_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
          return field_words.find(pattern) != std::string_view::npos;
        })) {
      continue;
    }
    FieldMatch match = match_field(i, fields[i], terms);
    if (match.term_count > 0) matches.push_back(std::move(match));
  }
  // The title is kept only when it is the sole matching field.
  if (std::any_of(matches.begin(), matches.end(),
                  [&](const FieldMatch& m) { return !LessonText::is_title(fields[m.field]); })) {
    std::erase_if(matches,
                  [&](const FieldMatch& m) { return LessonText::is_title(fields[m.field]); });
  }
  std::vector<Snippet> snippets;
  std::vector<bool> shown(terms.size());
  std::vector<bool> used(matches.size());
  for (std::size_t round = 0; round < MAX_SNIPPETS; ++round) {
    std::size_t best = matches.size();
    std::size_t best_new = 0;
    std::size_t best_all = 0;
    // Each round picks the unused field with the most terms not yet shown, ties going to the most
    // terms in all, then to the earliest field. With terms a, b, c and fields {a,b}, {b}, {c}, the
    // rounds pick {a,b} then {c}.
    for (std::size_t m = 0; m < matches.size(); ++m) {
      if (used[m]) continue;
      std::size_t fresh = 0;
      for (std::size_t t = 0; t < terms.size(); ++t) fresh += matches[m].terms[t] && !shown[t];
      // The first unused field is taken even with no new terms, so a second snippet appears
      // whenever a second field matches.
      if (best == matches.size() || fresh > best_new ||
          (fresh == best_new && matches[m].term_count > best_all)) {
        best = m;
        best_new = fresh;
        best_all = matches[m].term_count;
      }
    }
    if (best == matches.size()) break;
    used[best] = true;
    for (std::size_t t = 0; t < terms.size(); ++t) shown[t] = shown[t] || matches[best].terms[t];
    snippets.push_back(snippet_of(matches[best], fields[matches[best].field]));
  }
  return snippets;
}

// The straight double quote is checked separately, as it both opens and closes.
bool is_opening_quote(char32_t c) { return c == U'“' || c == U'«'; }
bool is_closing_quote(char32_t c) { return c == U'”' || c == U'»'; }

}  // namespace

std::string fold_for_search(std::string_view s) {
  std::string out;
  for (char32_t c : decode(s)) append_folded(out, c);
  return out;
}

std::shared_ptr<const LessonText> LessonText::of(const Lesson& document) {
  auto lesson = std::make_shared<LessonText>();
  auto add = [&](Section section, std::size_t key, std::size_t index, const Lesson& value) {
    // Numbers, booleans and other non-string values are not searched.
    if (!value.is_string()) return;
    const std::string& text = value.get_ref<const std::string&>();
    std::string words = spaced_words(decode(text));
    // A text without any word gives neither a field nor a line, which keeps fields and lines of
    // words() aligned one to one.
    if (words.empty()) return;
    // The line feed goes only between fields, so the first line starts at 0.
    if (!lesson->words_.empty()) lesson->words_ += '\n';
    lesson->words_ += words;
    lesson->fields_.push_back(
        {section, static_cast<std::uint8_t>(key), static_cast<std::uint32_t>(index), text});
    // The title, when present, is the first field added, so title_end_ marks the end of the first
    // line.
    if (is_title(lesson->fields_.back())) lesson->title_end_ = lesson->words_.size();
  };
  auto add_keys = [&](Section section, const auto& keys, std::size_t index, const Lesson& object) {
    if (!object.is_object()) return;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto found = object.find(keys[k].name);
      if (found != object.end()) add(section, k, index, *found);
    }
  };
  auto add_list = [&](Section section, const auto& keys, const char* name) {
    const auto found = document.find(name);
    if (found == document.end() || !found->is_array()) return;
    std::size_t index = 0;
    // index rises for every item, object or not, so it stays the item's 1-based position in the
    // array.
    for (const Lesson& item : *found) add_keys(section, keys, ++index, item);
  };
  // A document that is not an object yields a LessonText without fields, which no search matches.
  if (!document.is_object()) return lesson;
  if (const auto general = document.find("general"); general != document.end()) {
    add_keys(Section::general, kGeneral, 0, *general);
  }
  if (const auto launch = document.find("launch"); launch != document.end()) {
    add_keys(Section::launch, kLaunch, 0, *launch);
  }
  add_list(Section::activity, kActivity, "activities");
  if (const auto summary = document.find("summary"); summary != document.end()) {
    add_keys(Section::summary, kSummary, 0, *summary);
  }
  add_list(Section::metacognition, kMetacognition, "metacognition");
  // Spare capacity is trimmed here, since heap_bytes would otherwise count it.
  lesson->fields_.shrink_to_fit();
  lesson->words_.shrink_to_fit();
  return lesson;
}

std::string LessonText::where(const Field& field) {
  constexpr std::string_view kDot = " · ";
  switch (field.section) {
    case Section::general:
      return std::string("Informations générales").append(kDot).append(kGeneral[field.key].label);
    case Section::launch:
      return std::string("Mise en projet").append(kDot).append(kLaunch[field.key].label);
    case Section::activity:
      return "Activité " + std::to_string(field.index) + std::string(kDot) +
             kActivity[field.key].label;
    case Section::summary:
      return std::string("Synthèse").append(kDot).append(kSummary[field.key].label);
    case Section::metacognition:
      // The record number follows the label: "Métacognition · Rubrique 2".
      return std::string("Métacognition").append(kDot).append(kMetacognition[field.key].label) +
             " " + std::to_string(field.index);
  }
  // This is reached only for a section value outside the enum, and gives an empty label.
  return {};
}

bool LessonText::is_title(const Field& field) {
  return field.section == Section::general && field.key == 0;
}

std::size_t LessonText::heap_bytes() const {
  // The object and its shared count in one block (make_shared), the fields, their texts and
  // the words.
  std::size_t total = heap_bytes_of(sizeof(LessonText) + 2 * sizeof(int) + sizeof(void*));
  if (fields_.capacity() > 0) total += heap_bytes_of(fields_.capacity() * sizeof(Field));
  // A text's in-object part is already inside the fields' block, so only its heap buffer is added.
  for (const Field& field : fields_) total += text_heap_bytes(field.text);
  return total + text_heap_bytes(words_);
}

const lessons::Derivation& derivation() {
  // Built on the first call, the same object is returned each time, so its address stays the same
  // across calls.
  static const lessons::Derivation searchable{
      "search-text-1",
      [](const Lesson& document) -> std::shared_ptr<const lessons::LessonDerivative> {
        return LessonText::of(document);
      }};
  return searchable;
}

std::vector<Term> parse_query(std::string_view query) {
  const std::u32string text = decode(query);
  // The limit counts code points left after malformed bytes are dropped, not bytes.
  if (text.size() > MAX_QUERY_CHARS) throw InvalidInput(std::string(QUERY_TOO_LONG_MESSAGE));

  std::vector<Term> terms;
  // flush sets last_closed only when the part holds words. In `"cycle 3" ,` the trailing part has
  // none, so the phrase stays closed and no term becomes a prefix.
  bool last_closed = false;  // whether the last term is a phrase whose quote was closed
  auto flush = [&](std::u32string_view part, bool quoted, bool closed) {
    std::vector<Word> words = words_of(part);
    if (words.empty()) return;
    if (quoted) {
      Term term;
      for (Word& word : words) term.words.push_back(std::move(word.folded));
      terms.push_back(std::move(term));
    } else {
      for (Word& word : words) terms.push_back(Term{{std::move(word.folded)}, false});
    }
    last_closed = quoted && closed;
  };
  bool quoted = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // Curly opening quotes only open and closing ones only close, so “a" is a closed phrase, and a
    // » outside quotes merely separates words.
    const bool opens = !quoted && (c == U'"' || is_opening_quote(c));
    const bool closes = quoted && (c == U'"' || is_closing_quote(c));
    if (!opens && !closes) continue;
    // The text before each quote is flushed as closed: unquoted words are unaffected, and a phrase
    // here has met its closing quote.
    flush(std::u32string_view(text).substr(from, i - from), quoted, true);
    quoted = opens;
    from = i + 1;
  }
  // The rest has no closing quote, so a phrase still open here becomes a prefix: `élève "cycle 3`
  // ends with {cycle, 3}, which also matches "cycle 3e".
  flush(std::u32string_view(text).substr(from), quoted, false);
  if (!terms.empty() && !last_closed) terms.back().prefix = true;
  return terms;
}

Results search(const std::vector<Term>& terms, const std::vector<lessons::LessonSummary>& rows) {
  Results results;
  // An empty query returns a total of 0 and no hits.
  if (terms.empty()) return results;
  std::vector<std::string> patterns;
  patterns.reserve(terms.size());
  for (const Term& term : terms) patterns.push_back(pattern_of(term));

  struct Found {
    std::size_t row;
    std::size_t in_title;
    const LessonText* text;
  };
  std::vector<Found> found;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Rows whose derived value is absent or of another type are skipped.
    const auto* text = dynamic_cast<const LessonText*>(rows[r].derived.get());
    if (text == nullptr) continue;
    const std::string_view words = text->words();
    // The title's line keeps its closing space before title_end, so whole-word patterns can match
    // inside it; with no title, this view is empty.
    const std::string_view title = words.substr(0, text->title_end());
    bool all = true;
    std::size_t in_title = 0;
    for (const std::string& pattern : patterns) {
      // Each line starts with a space and lines are joined by line feeds, which no pattern
      // contains, so no match spans two fields.
      if (words.find(pattern) == std::string_view::npos) {
        all = false;
        break;
      }
      if (title.find(pattern) != std::string_view::npos) ++in_title;
    }
    if (all) found.push_back({r, in_title, text});
  }
  // stable_sort keeps list order among rows with the same number of title terms.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.in_title > b.in_title; });
  results.total = found.size();
  const std::size_t shown = std::min(found.size(), MAX_RESULTS);
  results.hits.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    // Snippets are built only for the shown hits, while total also counts the rows left out.
    results.hits.push_back({found[i].row, snippets_of(*found[i].text, terms, patterns)});
  }
  return results;
}

}  // namespace velumo::search
