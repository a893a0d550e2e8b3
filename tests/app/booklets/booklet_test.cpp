// The booklet of a sequence gathered from a real lessons folder: which lessons, in which
// order, the files named as unreadable, and the cover's level and weeks.
#include "app/booklets/booklet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/common/errors.h"
#include "app/lessons/lesson_store.h"
#include "lib/files/files.h"
#include "tests/support/lessons.h"
#include "tests/support/temp_dir.h"

namespace velumo::booklets {
namespace {

namespace fs = std::filesystem;
using lessons::Lesson;

// A fixed "today" keeps the cover's school year independent of the clock. It falls in the
// 2026–2027 school year, which is the one the cover cases without planning_year expect.
constexpr calendar::Date kToday{std::chrono::year{2026}, std::chrono::month{12},
                                std::chrono::day{16}};

// Each test gets a fresh temporary directory holding an empty lessons folder. The booklet is
// gathered from that folder alone.
class BookletTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(lessons_); }

  // Writes a complete lesson built by support::lesson from the given general fields. It goes
  // through the store's own dump, so the file reads back exactly as the store would write it.
  void put(const std::string& slug, const Lesson& general) const {
    files::atomic_replace(lessons_ / (slug + ".yaml"),
                          lessons::LessonStore::dump(support::lesson(general)));
  }
  // Writes raw text under any file name. This is for files that are not valid lessons, or not YAML
  // at all.
  void put_bytes(const std::string& file, const std::string& bytes) const {
    files::atomic_replace(lessons_ / file, bytes);
  }

  // A new store is made on each call, so it sees every file written so far. The schema comes from
  // the source tree, and the canton defaults to "vd".
  Booklet booklet(std::string_view sequence, std::string_view subject,
                  std::string_view canton = "vd") const {
    const lessons::LessonStore store(lessons_,
                                     fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json");
    return sequence_booklet(store, sequence, subject, canton, kToday);
  }

  // Flattens the entries into comparable text: a readable lesson gives "number title", an
  // unreadable file gives the prefix plus its file name. A lesson without lesson_number therefore
  // starts with a space.
  static std::vector<std::string> lines(const Booklet& b) {
    std::vector<std::string> out;
    for (const auto& entry : b.entries) {
      out.push_back(entry.lesson ? entry.number + " " + entry.title
                                 : std::string(UNREADABLE_PREFIX) + entry.file);
    }
    return out;
  }

  // temp_ must be declared before lessons_, because members initialise in declaration order and
  // lessons_ is built from temp_'s path.
  const support::TempDir temp_{"velumo-booklet-test-"};
  const fs::path lessons_ = temp_.path() / "lessons";
};

TEST_F(BookletTest, LessonsOfTheSequenceInHomeOrderThenUnreadableFiles) {
  const Lesson maths{{"sequence", "Fractions"}, {"subject", "Mathématiques"}};
  // Copies the extra fields over the shared general fields; on a shared key the extra value wins.
  auto with = [&](Lesson general, Lesson more) {
    for (auto& [key, value] : more.items()) general[key] = value;
    return general;
  };
  // The files are written as c, a, b, so neither file order nor writing order matches lesson
  // order. The expected 1, 2, 10 is numeric order, where text order would give 1, 10, 2.
  put("c", with(maths, {{"title", "Comparer"}, {"lesson_number", "10"}}));
  put("a", with(maths, {{"title", "Partager"}, {"lesson_number", "2"}, {"level", "7P"}}));
  put("b", with(maths, {{"title", "Découvrir"}, {"lesson_number", "1"}}));
  // Same sequence name, other subject; same subject, other sequence.
  put("d", {{"title", "Fractions en musique"}, {"sequence", "Fractions"}, {"subject", "Musique"}});
  put("e", {{"title", "Autre"}, {"sequence", "Nombres"}, {"subject", "Mathématiques"}});
  // Files that name the sequence but are no valid lessons, and one that names another.
  put_bytes("z-invalide.yaml",
            "general:\n  title: 3\n  sequence: Fractions\n  subject: Mathématiques\n");
  // Both this file and z-invalide name the sequence but fail validation (here no title, there a
  // numeric title), so they are listed as unreadable, by file name. autre.yaml names another
  // sequence, and casse.yaml is not readable YAML; neither is listed.
  put_bytes("m-incomplet.yaml", "general:\n  sequence: Fractions\n  subject: Mathématiques\n");
  put_bytes("autre.yaml", "general:\n  sequence: Nombres\n  subject: Mathématiques\n");
  put_bytes("casse.yaml", "general: [sequence: Fractions\n");

  const Booklet b = booklet("Fractions", "Mathématiques");
  EXPECT_EQ(lines(b), (std::vector<std::string>{"1 Découvrir", "2 Partager", "10 Comparer",
                                                "Fiche illisible : m-incomplet.yaml",
                                                "Fiche illisible : z-invalide.yaml"}));
  // Only readable lessons are counted: 3 of the 5 entries.
  EXPECT_EQ(b.lesson_count(), 3u);
  EXPECT_EQ(b.domain, "maths");
  EXPECT_EQ(b.level, "7P");  // lesson 1 names none: the first lesson that does
  ASSERT_TRUE(b.entries[0].lesson);
  EXPECT_EQ((*b.entries[0].lesson)["general"]["title"], "Découvrir");  // the whole document
  // activities was not among the fields given, so it comes from support::lesson's full document;
  // the entry holds the whole lesson, not just its general part.
  EXPECT_TRUE((*b.entries[0].lesson).contains("activities"));

  // The Musique lesson has no lesson_number, hence the leading space.
  EXPECT_EQ(lines(booklet("Fractions", "Musique")),
            (std::vector<std::string>{" Fractions en musique"}));
}

TEST_F(BookletTest, LessonsWithoutSubjectGroupAsTheHomePageGroupsThem) {
  put("a", {{"title", "Sans discipline"}, {"sequence", "Projet"}, {"lesson_number", "1"}});
  put("b", {{"title", "Autres"}, {"sequence", "Projet"}, {"subject", "Autres disciplines"}});
  // An empty subject and "Autres disciplines" select the same group: lessons without a subject
  // together with those carrying that label. b.subject reports the label in both cases.
  for (const char* subject : {"", "Autres disciplines"}) {
    SCOPED_TRACE(subject);
    const Booklet b = booklet("Projet", subject);
    EXPECT_EQ(b.subject, "Autres disciplines");
    EXPECT_EQ(b.entries.size(), 2u);
  }
}

TEST_F(BookletTest, UnknownOrMissingSequenceIsRefused) {
  put("a", {{"title", "Seule"}});
  // A sequence with no lesson at all is NotFound. An empty name or "Sans séquence" is InvalidInput
  // with the fixed message, and ADD_FAILURE marks a call that does not throw.
  EXPECT_THROW(booklet("Inconnue", "Mathématiques"), NotFound);
  for (const char* name : {"", "Sans séquence"}) {
    SCOPED_TRACE(name);
    try {
      booklet(name, "");
      ADD_FAILURE() << "no error";
    } catch (const InvalidInput& error) {
      EXPECT_EQ(std::string(error.what()), NO_SEQUENCE_MESSAGE);
    }
  }
}

// The weeks of the cover: lesson 1's planning year (else today's school year), the canton
// given, later lessons following lesson 1 through the school weeks.
TEST_F(BookletTest, CoverWeeksFollowLessonOneInTheCantonGiven) {
  struct Case {
    Lesson first;  // lesson 1's planning fields
    std::string canton;
    std::string expected;
  };
  // Three lessons placed from week 6 give weeks 6 to 8. planning_year 2027 switches to that
  // calendar. An unplaced lesson 1, or a year without a calendar, gives an empty label rather than
  // an error.
  const std::vector<Case> cases{
      {{{"week_number", "6"}}, "vd", "Semaines 6 à 8 · Vaud · 2026–2027"},
      {{{"week_number", "6"}}, "fr", "Semaines 6 à 8 · Fribourg · 2026–2027"},
      {{{"week_number", "3"}, {"planning_year", "2027"}},
       "vd",
       "Semaines 3 à 5 · Vaud · 2027–2028"},
      {{}, "vd", ""},                                                 // not placed
      {{{"week_number", "2"}, {"planning_year", "2031"}}, "vd", ""},  // no calendar that year
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Each case rewrites the same three files, so only that case's lesson 1 fields are on disk.
    Lesson first{
        {"title", "Un"}, {"sequence", "Temps"}, {"lesson_number", "1"}, {"subject", "Histoire"}};
    for (const auto& [key, value] : c.first.items()) first[key] = value;
    put("un", first);
    put("deux", {{"title", "Deux"},
                 {"sequence", "Temps"},
                 {"lesson_number", "2"},
                 {"subject", "Histoire"}});
    put("trois", {{"title", "Trois"},
                  {"sequence", "Temps"},
                  {"lesson_number", "3"},
                  {"subject", "Histoire"}});
    EXPECT_EQ(booklet("Temps", "Histoire", c.canton).weeks, c.expected);
  }
}

TEST(WeeksLabel, OneWeekOrARange) {
  // No weeks gives an empty label and one week the singular form. Several weeks take the smallest
  // and largest whatever their order: {12, 6, 9} gives 6 to 12.
  EXPECT_EQ(weeks_label({}, "vd", 2026), "");
  EXPECT_EQ(weeks_label({7}, "vd", 2026), "Semaine 7 · Vaud · 2026–2027");
  EXPECT_EQ(weeks_label({12, 6, 9}, "fr", 2027), "Semaines 6 à 12 · Fribourg · 2027–2028");
}

}  // namespace
}  // namespace velumo::booklets
