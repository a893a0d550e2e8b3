// The pure rules: slugs, domains, the organization and subdomain rules, number ordering,
// the blank lesson and archive stamps.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"

namespace velumo::lessons {
namespace {

struct Pair {
  std::string in;
  std::string out;
};

// Letters are lowered, every run of other characters becomes one hyphen, edge hyphens are trimmed,
// and an empty result becomes "nouvelle-lecon"; Œ, ß, CJK and emoji fall outside the kept letters
// and act as separators, while ÷ and Ÿ lowered to ÿ stay.
TEST(Slugify, TitlesBecomeSlugs) {
  const std::vector<Pair> cases = {
      {"Leçon 3 : Les fractions", "leçon-3-les-fractions"},
      {"Ma leçon — copie", "ma-leçon-copie"},
      {"ÉCRITURE", "écriture"},
      {"Œuvres d’art", "uvres-d-art"},
      {"Straße", "stra-e"},
      {"a ÷ b", "a-÷-b"},
      {"", "nouvelle-lecon"},
      {"!!!", "nouvelle-lecon"},
      {"   ", "nouvelle-lecon"},
      {"Dictée — copie — copie", "dictée-copie-copie"},
      {" — copie", "copie"},
      {"--a--b--", "a-b"},
      {"Ÿ majuscule", "ÿ-majuscule"},
      {"S2 · L3\tLes\u00a0fractions\n", "s2-l3-les-fractions"},
      {"日本語 et 🙂 emoji", "et-emoji"},
      {"ÀÉÎÕÜ", "àéîõü"},
  };
  for (const auto& c : cases) {
    const std::string slug = slugify(c.in);
    EXPECT_EQ(slug, c.out) << "title: " << c.in;
    // Every slug slugify makes also passes is_valid_slug.
    EXPECT_TRUE(is_valid_slug(slug)) << slug;
  }
}

TEST(Slugify, HasNoLengthLimit) {
  // 600 characters stay whole; length limits are left to the file system when saving.
  const std::string title(600, 'a');
  EXPECT_EQ(slugify(title), title);
}

TEST(IsValidSlug, AcceptsOnlyThePattern) {
  // Allowed are a–z, digits, hyphens and the precomposed Latin-1 letters from U+00E0 to U+00FF;
  // capitals, spaces, other punctuation, decomposed accents, œ, ß, NUL and malformed UTF-8 are
  // refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"dictée", true},
      {"a-÷-b", true},   // U+00F7 lies in the range
      {"-a--b-", true},  // hyphens anywhere
      {"àÿ09az", true},
      {"", false},
      {"Notes", false},           // upper case
      {"leçon 1", false},         // space
      {"e\u0301criture", false},  // decomposed accent
      {"œuvre", false},
      {"straße", false},  // U+00DF is just below the range
      {"a_b", false},
      {"a.b", false},
      {"../x", false},
      {"a/b", false},
      {std::string("a\0b", 3), false},
      {"\xC3", false},  // truncated UTF-8
      {"\xC3\xC3", false},
      {"\xA9", false},  // lone continuation byte
  };
  for (const auto& [slug, valid] : cases) EXPECT_EQ(is_valid_slug(slug), valid) << slug;
}

TEST(DomainFor, MapsSubjectsToDomains) {
  // Matching ignores case even for accented capitals but not accents ("Francais" is "other"), and
  // finds a subject word inside longer text; "Histoire des mathématiques" is maths, so the maths
  // row is checked before the row for history.
  const std::vector<Pair> cases = {
      {"Français", "languages"},
      {"FRANÇAIS", "languages"},
      {"Francais", "other"},
      {"Allemand", "languages"},
      {"Anglais", "languages"},
      {"Italien", "languages"},
      {"Langues anciennes", "languages"},
      {"Mathématiques", "maths"},
      {"Histoire des mathématiques", "maths"},
      {"Sciences de la nature", "world"},
      {"Géographie", "world"},
      {"GÉOGRAPHIE", "world"},
      {"Histoire", "world"},
      {"Musique", "other"},
      {"Autres disciplines", "other"},
      {"", "other"},
      {"Français et mathématiques", "languages"},  // the first row wins
  };
  // With two subjects in the text, the first row of the table that matches decides.
  for (const auto& c : cases) EXPECT_EQ(domain_for(c.in), c.out) << c.in;
}

// Keys are compared exactly; anything unknown gets the name of the last domain.
TEST(DomainName, NamesEveryKeyAndFallsBackToTheLastDomain) {
  const std::vector<Pair> cases = {
      {"languages", "Langues"},
      {"maths", "Mathématiques"},
      {"world", "Sciences, histoire et géographie"},
      {"other", "Autres domaines"},
      {"", "Autres domaines"},
      {"Maths", "Autres domaines"},  // keys are exact
  };
  for (const auto& c : cases) EXPECT_EQ(domain_name(c.in), c.out) << c.in;
  // Every subject lands in a domain that has a name of its own.
  for (const char* subject : {"Français", "Mathématiques", "Histoire", "Musique"}) {
    const std::string key = domain_for(subject);
    EXPECT_TRUE(std::any_of(DOMAINS.begin(), DOMAINS.end(), [&](const Domain& d) {
      return d.key == key;
    })) << subject;
  }
}

TEST(Organization, TitleCodesAndFields) {
  struct Case {
    Lesson general;
    std::string sequence;
    std::string number;
  };
  // A title code is S<n> and L<n> joined by nothing or one separator (space, dots, dashes, colon
  // or slash); it must not follow a letter ("ES1L2") or run into one ("L2a"), and only the first
  // code counts. The sequence reads "Séquence " with the digits as written, and non-blank sequence
  // or lesson_number fields win and are trimmed.
  const std::vector<Case> cases = {
      {{{"title", "S2 · L3 Les fractions"}}, "Séquence 2", "3"},
      {{{"title", "Français S1L4"}}, "Séquence 1", "4"},
      {{{"title", "(S01/L02)"}}, "Séquence 01", "02"},
      {{{"title", "s3-l12"}}, "Séquence 3", "12"},
      {{{"title", "S4 – L5"}}, "Séquence 4", "5"},
      {{{"title", "S4—L5"}}, "Séquence 4", "5"},
      {{{"title", "S4:L5"}}, "Séquence 4", "5"},
      {{{"title", "S4.L5"}}, "Séquence 4", "5"},
      {{{"title", "l’S1 L2"}}, "Séquence 1", "2"},
      {{{"title", "S2 · L3 Les fractions"}, {"sequence", "Module A"}}, "Module A", "3"},
      {{{"title", "S2 · L3"}, {"lesson_number", " 7 "}}, "Séquence 2", "7"},
      {{{"title", "S2 · L3"}, {"sequence", "  "}}, "Séquence 2", "3"},
      {{{"title", "S1 L2a"}}, "Sans séquence", ""},
      {{{"title", "ES1L2"}}, "Sans séquence", ""},
      {{{"title", "S1"}}, "Sans séquence", ""},
      {{{"title", "L2"}}, "Sans séquence", ""},
      {{{"title", "S1 ·· L2"}}, "Sans séquence", ""},
      {{{"title", "Séquence 1 Leçon 2"}}, "Sans séquence", ""},
      {{{"title", "S1 L2 puis S3 L4"}}, "Séquence 1", "2"},
      {{{"title", ""}, {"sequence", " Lecture "}, {"lesson_number", " 3/8 "}}, "Lecture", "3/8"},
      {{{"sequence", "Sans séquence"}}, "Sans séquence", ""},
      {Lesson::object(), "Sans séquence", ""},
      // Not validated: fields of other types count as absent.
      {{{"title", 12}, {"sequence", nullptr}, {"lesson_number", 3}}, "Sans séquence", ""},
      {Lesson("not a mapping"), "Sans séquence", ""},
  };
  for (const auto& c : cases) {
    const auto [sequence, number] = LessonStore::_organization(c.general);
    EXPECT_EQ(sequence, c.sequence) << c.general.dump();
    EXPECT_EQ(number, c.number) << c.general.dump();
  }
}

TEST(Subdomain, FollowsTheFirstRowThatApplies) {
  struct Case {
    Lesson general;
    std::string subdomain;
  };
  // A non-blank subdomain wins, trimmed. Otherwise, for the subject Français in any case but not
  // trimmed, a sequence beginning with "Parcours" or "Projet" in any case gives that word and any
  // other gives "Module"; other subjects give "Non classé".
  const std::vector<Case> cases = {
      {{{"subject", "Français"}, {"sequence", "Parcours lecture"}}, "Parcours"},
      {{{"subject", "FRANÇAIS"}, {"sequence", "PROJET journal"}}, "Projet"},
      {{{"subject", "Français"}, {"sequence", "Lecture"}}, "Module"},
      {{{"subject", "Français"}}, "Module"},
      {{{"subject", "Français"}, {"subdomain", "  Lecture  "}}, "Lecture"},
      {{{"subject", "Mathématiques"}, {"subdomain", "Géométrie"}}, "Géométrie"},
      {{{"subject", "Mathématiques"}}, "Non classé"},
      {{{"subject", " Français"}, {"sequence", "Parcours"}}, "Non classé"},  // not trimmed
      {{{"subject", "Français"}, {"sequence", " Parcours"}}, "Module"},      // not trimmed
      {{{"subject", "Français"}, {"subdomain", "   "}, {"sequence", "projet"}}, "Projet"},
      {Lesson::object(), "Non classé"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LessonStore::_subdomain(c.general), c.subdomain) << c.general.dump();
}

TEST(NumberKey, OrdersNumbersFirstThenFoldedText) {
  // Ascending groups; the members of one group have equal keys.
  const std::vector<std::vector<std::string>> ordered = {
      {"0", "000", "Leçon 0"},
      {"2/5", "02", "a2b7"},
      {"Leçon 3", "3/8"},
      {"9"},
      {"10"},
      {"33", "٣٣"},              // Arabic-Indic digits count by value
      {"99999999999999999999"},  // beyond 64 bits
      {"100000000000000000000"},
      {""},
      {"A", "a"},
      {"b", "B"},
      {"Straße", "STRASSE"},
      {"z"},
      {"Écriture", "écriture"},  // folded É is U+00E9, after z
  };
  // Each member must equal every member of its own group and be strictly below every member of
  // each later group, checked with both < and >.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    for (const std::string& a : ordered[i]) {
      const NumberKey key_a = LessonStore::_number_key(a);
      for (const std::string& b : ordered[i]) {
        EXPECT_EQ(key_a, LessonStore::_number_key(b)) << a << " = " << b;
      }
      for (std::size_t j = i + 1; j < ordered.size(); ++j) {
        for (const std::string& b : ordered[j]) {
          const NumberKey key_b = LessonStore::_number_key(b);
          EXPECT_LT(key_a, key_b) << a << " < " << b;
          EXPECT_GT(key_b, key_a) << b << " > " << a;
        }
      }
    }
  }
}

TEST(EmptyLesson, HoldsTheBlankDocumentInOrder) {
  // The blank lesson in full: version, then the general, launch, activities, summary and
  // metacognition sections, with the fields of each in this order.
  const Lesson expected = Lesson::parse(R"({
    "version": 1,
    "general": {"title": "", "sequence": "", "lesson_number": "", "week_number": "",
                "subject": "", "subdomain": "", "level": "", "duration": ""},
    "launch": {"previous_link": "", "objective": "", "task_announcement": ""},
    "activities": [],
    "summary": {"key_learnings": "", "challenges": "", "strategies": "", "closing": ""},
    "metacognition": []
  })");
  // ordered_json compares member order too.
  EXPECT_EQ(EMPTY_LESSON, expected);
  // The version must be an integer, not a float or a string.
  EXPECT_TRUE(EMPTY_LESSON["version"].is_number_integer());
}

TEST(Stamp, LocalTimeWithMicroseconds) {
  // Eight date digits, six time digits and six microsecond digits, as used in archive folder
  // names.
  const std::regex format(R"(\d{8}-\d{6}-\d{6})");
  EXPECT_TRUE(std::regex_match(stamp(), format)) << stamp();

  std::tm moment{};
  moment.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 2 is March.
  moment.tm_mon = 2;
  moment.tm_mday = 7;
  moment.tm_hour = 9;
  moment.tm_min = 5;
  moment.tm_sec = 3;
  // -1 lets mktime decide daylight saving, so base is 09:05:03 local time on that day.
  moment.tm_isdst = -1;
  const auto base = std::chrono::system_clock::from_time_t(std::mktime(&moment));
  // Microseconds are zero-padded to six digits: 42 gives "000042".
  EXPECT_EQ(stamp(base + std::chrono::microseconds(42)), "20260307-090503-000042");
  EXPECT_EQ(stamp(base + std::chrono::microseconds(999999)), "20260307-090503-999999");
}

}  // namespace
}  // namespace velumo::lessons
