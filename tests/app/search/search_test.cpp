// Full-text search over a real lessons folder: what matches, in which order, and the snippets.

#include "app/search/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/common/errors.h"
#include "app/lessons/lesson_store.h"
#include "lib/files/files.h"
#include "tests/support/lessons.h"
#include "tests/support/temp_dir.h"

namespace velumo::search {
namespace {

namespace fs = std::filesystem;
using lessons::Lesson;
using Marks = std::vector<std::pair<std::size_t, std::size_t>>;

fs::path schema_path() { return fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json"; }

Lesson activity(const std::string& title, const std::string& procedure,
                const std::string& resources = "", const std::string& exercises = "") {
  return {{"title", title},
          {"duration", ""},
          {"procedure", procedure},
          {"resources", resources},
          {"exercises", exercises}};
}

// A folder that holds one lesson per section searched, two files that do not read as lessons
// and a title that competes with a body.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(lessons_);
    Lesson dice = support::lesson({{"title", "Probabilités"}, {"sequence", "Hasard"}});
    dice["activities"] = {
        activity("Échauffement", "Compter à voix haute."),
        activity("Jeu", "Lancer les dés deux fois\net noter la somme.", "Deux dés par groupe")};
    put("des", dice);

    Lesson pupils = support::lesson({{"title", "Comparer"}, {"level", "7H"}});
    pupils["launch"]["objective"] = "Chaque ÉLÈVE compare deux fractions simples.";
    put("comparer", pupils);

    Lesson street = support::lesson({{"title", "Le quartier"}});
    street["summary"]["key_learnings"] = "La Straße principale traverse le village.";
    put("quartier", street);

    Lesson reflect = support::lesson({{"title", "Bilan"}});
    reflect["metacognition"] = {{{"category", "Erreurs"}, {"content", "Je repère mes oublis."}}};
    put("bilan", reflect);

    put("fractions", support::lesson({{"title", "Les fractions"}, {"subject", "Mathématiques"}}));

    Lesson general = support::lesson({{"title", "Lecture"}, {"subdomain", "Orthographe lexicale"}});
    general["launch"]["task_announcement"] = "Lire à deux voix.";
    put("lecture", general);

    // Text that would match, in files that are not lessons.
    files::atomic_replace(lessons_ / "casse.yaml", "general: [title: fractions dés\n");
    files::atomic_replace(lessons_ / "incomplete.yaml", "general:\n  title: fractions dés\n");
  }

  void put(const std::string& slug, const Lesson& lesson) const {
    files::atomic_replace(lessons_ / (slug + ".yaml"), lessons::LessonStore::dump(lesson));
  }

  std::vector<lessons::LessonSummary> rows() const {
    return lessons::LessonStore(lessons_, schema_path()).list(&derivation());
  }

  // The slugs found, in order, and the total.
  std::pair<std::vector<std::string>, std::size_t> slugs(const std::string& query) const {
    const auto listed = rows();
    const Results results = search(parse_query(query), listed);
    std::vector<std::string> found;
    for (const Hit& hit : results.hits) found.push_back(listed[hit.row].slug);
    return {found, results.total};
  }

  const support::TempDir temp_{"velumo-search-test-"};
  const fs::path lessons_ = temp_ / "lessons";
};

TEST_F(SearchTest, FindsLessonsByAnyWordOfAnySection) {
  struct Case {
    const char* query;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Accents and case, both ways, and full case folding.
      {"élève", {"comparer"}},
      {"ELEVE", {"comparer"}},
      {"Élève", {"comparer"}},
      {"des", {"des"}},
      {"strasse", {"quartier"}},
      {"STRASSE", {"quartier"}},
      // Every section: activity fields, launch, summary, metacognition, general fields.
      {"somme", {"des"}},
      {"groupe", {"des"}},
      {"echauffement", {"des"}},
      {"voix", {"des", "lecture"}},
      {"oublis", {"bilan"}},
      {"erreurs", {"bilan"}},
      {"village", {"quartier"}},
      {"lexicale", {"lecture"}},
      {"7h", {"comparer"}},
      {"hasard", {"des"}},
      // Several words, in any order, each somewhere in the lesson.
      {"somme lancer", {"des"}},
      {"probabilites somme", {"des"}},
      {"somme village", {}},
      // The last word as a prefix, the others whole.
      {"fract", {"fractions", "comparer"}},
      {"fract simples", {}},
      {"simpl fractions", {}},
      {"fractions simpl", {"comparer"}},
      {"probab", {"des"}},
      // Title matches first, then list order.
      {"fractions", {"fractions", "comparer"}},
      // Phrases: words in a row, case and accents ignored; a closed phrase is whole words.
      {"\"LES DES deux\"", {"des"}},
      {"\"des les\"", {}},
      {"\"des deux\" somme", {"des"}},
      {"«compare deux»", {"comparer"}},
      {"\"compar deux\"", {}},
      {"\"compare de", {"comparer"}},
      // A phrase never runs from one field into the next.
      {"\"somme deux\"", {}},
      // Nothing to look for, or nothing found.
      {"", {}},
      {"  ?! ", {}},
      {"girafe", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto [found, total] = slugs(c.query);
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(total, c.expected.size());
  }
}

TEST_F(SearchTest, NamesWhereEachSnippetWasFoundAndMarksTheWords) {
  struct Case {
    const char* query;
    std::vector<Snippet> expected;
  };
  const std::vector<Case> cases = {
      {"des",
       {{"Activité 2 · Déroulement", "Lancer les dés deux fois et noter la somme.", {{11, 14}}},
        {"Activité 2 · Ressources", "Deux dés par groupe", {{5, 8}}}}},
      {"compare",
       {{"Mise en projet · Objectif", "Chaque ÉLÈVE compare deux fractions simples.", {{13, 20}}}}},
      {"straße", {{"Synthèse · Essentiel", "La Straße principale traverse le village.", {{3, 9}}}}},
      {"oubli", {{"Métacognition · Contenu 1", "Je repère mes oublis.", {{14, 20}}}}},
      {"erreur", {{"Métacognition · Rubrique 1", "Erreurs", {{0, 7}}}}},
      {"ortho", {{"Informations générales · Sous-domaine", "Orthographe lexicale", {{0, 11}}}}},
      {"lire", {{"Mise en projet · Tâche annoncée", "Lire à deux voix.", {{0, 4}}}}},
      // Only the title matches: it is the snippet.
      {"les fractions",
       {{"Informations générales · Titre de la leçon", "Les fractions", {{0, 3}, {4, 13}}}}},
      // The field with the most words first; a phrase is one mark.
      {"\"les dés\" somme",
       {{"Activité 2 · Déroulement",
         "Lancer les dés deux fois et noter la somme.",
         {{7, 14}, {37, 42}}}}},
      // Two fields that each hold one word.
      {"somme groupe",
       {{"Activité 2 · Déroulement", "Lancer les dés deux fois et noter la somme.", {{37, 42}}},
        {"Activité 2 · Ressources", "Deux dés par groupe", {{13, 19}}}}},
  };
  const auto listed = rows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Results results = search(parse_query(c.query), listed);
    ASSERT_EQ(results.hits.size(), 1u);
    const auto& snippets = results.hits.front().snippets;
    ASSERT_EQ(snippets.size(), c.expected.size());
    for (std::size_t i = 0; i < snippets.size(); ++i) {
      EXPECT_EQ(snippets[i].where, c.expected[i].where);
      EXPECT_EQ(snippets[i].text, c.expected[i].text);
      EXPECT_EQ(snippets[i].marks, c.expected[i].marks);
    }
  }
}

// The code points of a UTF-8 text, to check a snippet's length and its marks.
std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto byte = static_cast<unsigned char>(s[i]);
    const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

TEST_F(SearchTest, CutsLongFieldsOnCharactersAroundTheMatch) {
  // Words of accented letters (two bytes each) and an emoji (four): a cut on bytes would
  // split them, a length in bytes would be far above the limit.
  std::string before;
  for (int i = 0; i < 30; ++i) before += "éèêàç ";
  std::string after;
  for (int i = 0; i < 30; ++i) after += "ôûî😀 ";
  struct Case {
    std::string text;
    bool leading;   // "…" first
    bool trailing;  // "…" last
  };
  const std::vector<Case> cases = {
      {before + "Girafe " + after, true, true},
      {"Girafe " + after + after, false, true},
      {before + before + "Girafe.", true, false},
      {before + "Girafe", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Lesson lesson = support::lesson({{"title", "Long"}});
    lesson["activities"] = Lesson::array({activity("", c.text)});
    put("long", lesson);
    const auto listed = rows();
    const Results results = search(parse_query("girafe"), listed);
    ASSERT_EQ(results.hits.size(), 1u);
    const Snippet& snippet = results.hits.front().snippets.at(0);
    const std::u32string shown = code_points(snippet.text);
    EXPECT_LE(shown.size(), SNIPPET_CHARS);
    EXPECT_GT(shown.size(), SNIPPET_CHARS - 12);  // cut between words, not far before
    EXPECT_EQ(shown.front() == U'…', c.leading);
    EXPECT_EQ(shown.back() == U'…', c.trailing);
    ASSERT_EQ(snippet.marks.size(), 1u);
    const auto [start, end] = snippet.marks.front();
    EXPECT_EQ(shown.substr(start, end - start), U"Girafe");
    // Whole words at both cuts.
    const std::size_t first = c.leading ? 1 : 0;
    EXPECT_NE(shown[first], U' ');
    EXPECT_TRUE(c.text.find(snippet.text.substr(c.leading ? 3 : 0,
                                                snippet.text.size() - (c.leading ? 3 : 0) -
                                                    (c.trailing ? 3 : 0))) != std::string::npos);
  }
}

TEST_F(SearchTest, ReturnsAtMostFiftyLessonsAndCountsThemAll) {
  for (int i = 0; i < 60; ++i) {
    Lesson lesson = support::lesson({{"title", "Leçon " + std::to_string(100 + i)}});
    lesson["launch"]["objective"] = "Tangram en carton";
    put("tangram-" + std::to_string(100 + i), lesson);
  }
  const auto listed = rows();
  const Results results = search(parse_query("tangram"), listed);
  EXPECT_EQ(results.total, 60u);
  ASSERT_EQ(results.hits.size(), MAX_RESULTS);
  EXPECT_EQ(listed[results.hits.front().row].slug, "tangram-100");
  EXPECT_EQ(listed[results.hits.back().row].slug, "tangram-149");
}

TEST_F(SearchTest, RefusesQueriesLongerThanFiveHundredCharacters) {
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "é";
  EXPECT_NO_THROW(parse_query(accents));  // 1,000 bytes, 500 characters
  try {
    parse_query(accents + "e");
    FAIL() << "accepted";
  } catch (const InvalidInput& e) {
    EXPECT_EQ(std::string(e.what()), QUERY_TOO_LONG_MESSAGE);
  }
}

TEST(FoldForSearch, FoldsCaseAndRemovesAccents) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Élève", "eleve"},
      {"ÉLÈVE", "eleve"},
      {"Straße", "strasse"},
      {"e\u0301le\u0300ve", "eleve"},  // decomposed accents
      {"ÇA", "ca"},
      {"Ñandú", "nandu"},
      {"ǅ", "ǆ"},
      {"ΣΊΣΥΦΟΣ", "σισυφοσ"},
      {"ﬁche", "fiche"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fold_for_search(input), expected);
  }
}

TEST(LessonTextTest, CountsAgainstTheMemoBound) {
  Lesson lesson = support::lesson({{"title", "Mesures"}});
  lesson["activities"] = Lesson::array({activity("Mesurer", std::string(4000, 'a'))});
  const auto text = LessonText::of(lesson);
  EXPECT_GT(text->heap_bytes(), 2 * 4000u);  // the text as written and its folded words
}

}  // namespace
}  // namespace velumo::search
