// The home page: the grouping of the lesson list, and the page itself through the client.

#include "app/web/home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/location/data_location.h"
#include "app/web/store.h"
#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"
#include "tests/support/temp_dir.h"

namespace velumo::web::testing {
namespace {

namespace fs = std::filesystem;
using lessons::LessonSummary;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a list row. A present subject makes the row valid and gives it the subdomain "Non
// classé"; an absent one makes it invalid with no subject.
LessonSummary row(std::string slug, std::string title, std::string sequence,
                  std::optional<std::string> subject, std::string number = "") {
  LessonSummary summary;
  summary.slug = std::move(slug);
  summary.title = std::move(title);
  summary.sequence = std::move(sequence);
  summary.lesson_number = std::move(number);
  summary.valid = subject.has_value();
  summary.subject = std::move(subject);
  if (summary.valid) summary.subdomain = "Non classé";
  return summary;
}

// An invalid row as the list builds it: its title is the slug plus "(fichier invalide)", and it
// has no sequence.
LessonSummary invalid_row(const std::string& slug) {
  return row(slug, slug + " (fichier invalide)", "Sans séquence", std::nullopt);
}

// A grouping written out: "domain|name|subject|slug slug…" per sequence group, in order.
std::vector<std::string> outline(const std::vector<DomainGroup>& domains) {
  std::vector<std::string> lines;
  for (const auto& domain : domains) {
    EXPECT_FALSE(domain.sequences.empty()) << domain.key;
    for (const auto& group : domain.sequences) {
      std::string line = domain.key + "|" + group.name + "|" + group.subject + "|";
      for (std::size_t i = 0; i < group.lessons.size(); ++i) {
        line += (i ? " " : "") + group.lessons[i].slug;
      }
      lines.push_back(line);
    }
  }
  return lines;
}

struct GroupingCase {
  const char* name;
  std::vector<LessonSummary> rows;  // in list order
  std::vector<std::string> expected;
};

// Names the case in failure output instead of dumping its rows.
void PrintTo(const GroupingCase& c, std::ostream* os) { *os << c.name; }

class SequenceGroupsTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(SequenceGroupsTest, GroupsAsTheHomePageShowsThem) {
  EXPECT_EQ(outline(sequence_groups(GetParam().rows)), GetParam().expected);
}

// Groups sort by domain (languages, maths, other, world), then by folded name compared by code
// point. "algèbre", "Bases", "Zoo" come before "Écriture", because é is above z. Subjects are
// compared exactly: "français" and "Français" split. An invalid file becomes its own group under
// other, with "Autres disciplines". Rows keep list order: lesson numbers "2/5", "9", "10" and none
// do not reorder c a b d.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceGroupsTest,
    ::testing::Values(
        GroupingCase{"no_lesson", {}, {}},
        GroupingCase{"languages_before_maths",
                     {row("f1", "Fractions", "Fractions", "Mathématiques", "1"),
                      row("d1", "Dictée 1", "Orthographe", "Français", "1")},
                     {"languages|Orthographe|Français|d1", "maths|Fractions|Mathématiques|f1"}},
        GroupingCase{"folded_code_point_order",
                     {row("z", "z", "Zoo", "Sciences"), row("e", "e", "Écriture", "Sciences"),
                      row("b", "b", "Bases", "Sciences"), row("a", "a", "algèbre", "Sciences")},
                     {"world|algèbre|Sciences|a", "world|Bases|Sciences|b", "world|Zoo|Sciences|z",
                      "world|Écriture|Sciences|e"}},
        // The sequence lists under "dictée", the lone lesson under "Sans séquence", so the
        // sequence comes first; the slug keeps the lone lesson apart.
        GroupingCase{"sequence_and_lone_lesson_of_one_name",
                     {row("d1", "Les accords", "Dictée", "Français", "1"),
                      row("d2", "Les pluriels", "Dictée", "Français", "2"),
                      row("dictee", "Dictée", "Sans séquence", "Français")},
                     {"languages|Dictée|Français|d1 d2", "languages|Dictée|Français|dictee"}},
        GroupingCase{"lone_lessons_of_one_title_stay_apart",
                     {row("poeme", "Poème", "Sans séquence", "Français"),
                      row("poeme-2", "Poème", "Sans séquence", "Français")},
                     {"languages|Poème|Français|poeme", "languages|Poème|Français|poeme-2"}},
        GroupingCase{
            "invalid_file_is_a_group_under_other",
            {row("m", "Musique", "Chant", "Musique"), invalid_row("Notes")},
            {"other|Chant|Musique|m", "other|Notes (fichier invalide)|Autres disciplines|Notes"}},
        GroupingCase{"subjects_compared_exactly",
                     {row("a", "a", "Lecture", "Allemand"), row("f", "f", "Lecture", "Français"),
                      row("g", "g", "Lecture", "français"), row("h", "h", "Lecture", "Français")},
                     {"languages|Lecture|Allemand|a", "languages|Lecture|Français|f h",
                      "languages|Lecture|français|g"}},
        GroupingCase{"one_name_in_two_domains",
                     {row("p1", "p1", "Projet", "Mathématiques", "1"),
                      row("p2", "p2", "Projet", "Histoire", "1")},
                     {"maths|Projet|Mathématiques|p1", "world|Projet|Histoire|p2"}},
        GroupingCase{
            "rows_keep_list_order_within_a_group",
            {row("c", "C", "Nombres", "Maths", "2/5"), row("a", "A", "Nombres", "Maths", "9"),
             row("b", "B", "Nombres", "Maths", "10"), row("d", "D", "Nombres", "Maths")},
            {"maths|Nombres|Maths|c a b d"}}),
    [](const auto& info) { return std::string(info.param.name); });

using HomePageTest = AppTest;

// A fresh root shows zero groups and the empty-state text. Reading the page creates no archives
// folder.
TEST_F(HomePageTest, FreshRootShowsTheEmptyStateAndRoot) {
  const http::Response page = client_->get("/");
  ASSERT_EQ(page.status, 200);
  EXPECT_THAT(page.header("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(page.body, HasSubstr("data-sequence-count=\"0\""));
  EXPECT_THAT(page.body, HasSubstr("Aucune leçon pour l’instant"));
  EXPECT_THAT(page.body, Not(HasSubstr("data-domain")));
  // Without the launcher: ROOT as given, and no way to change it.
  EXPECT_THAT(page.body, HasSubstr("<code id=\"data-folder-path\">" + root_.string() + "</code>"));
  // Without a data location set, neither folder button is rendered.
  EXPECT_THAT(page.body, Not(HasSubstr("id=\"change-folder\"")));
  EXPECT_THAT(page.body, Not(HasSubstr("id=\"open-folder\"")));
  EXPECT_FALSE(fs::exists(root_ / "archives"));
}

// Positions of `needles` in `haystack`, each searched after the previous one; npos when one is
// missing or out of order.
std::size_t in_order(const std::string& haystack, const std::vector<std::string>& needles) {
  std::size_t at = 0;
  for (const auto& needle : needles) {
    at = haystack.find(needle, at);
    if (at == std::string::npos) return at;
    at += needle.size();
  }
  return at;
}

TEST_F(HomePageTest, ListsDomainsSequencesAndInvalidFiles) {
  put("fractions-1.yaml", lesson({{"title", "Demis et quarts"},
                                  {"sequence", "Fractions"},
                                  {"subject", "Mathématiques"},
                                  {"lesson_number", "1"}}));
  put("dictee-1.yaml", lesson({{"title", "Les accords"},
                               {"sequence", "Dictée"},
                               {"subject", "Français"},
                               {"lesson_number", "1"}}));
  put("dictee.yaml", lesson({{"title", "Dictée"}, {"subject", "Français"}}));
  // This file has only a title, and the page lists it as "Notes (fichier invalide)".
  put_bytes("Notes.yaml", "general: {title: Notes}\n");

  const http::Response page = client_->get("/");
  ASSERT_EQ(page.status, 200);
  // Four groups: the Dictée sequence, the lone Dictée lesson, Fractions and Notes.
  EXPECT_THAT(page.body, HasSubstr("data-sequence-count=\"4\""));
  // The "Dictée" sequence with its lesson comes before the lone "Dictée", then maths, then the
  // invalid file under other.
  EXPECT_NE(in_order(page.body, {"id=\"domain-languages\"", "Dictée", "Les accords", "Dictée",
                                 "id=\"domain-maths\"", "Fractions", "Demis et quarts",
                                 "id=\"domain-other\"", "Notes (fichier invalide)"}),
            std::string::npos)
      << page.body;
  // No lesson has a subject of the world domain, so that section is not rendered at all.
  EXPECT_THAT(page.body, Not(HasSubstr("id=\"domain-world\"")));
  EXPECT_THAT(page.body, HasSubstr("href=\"/lesson/dictee-1\""));
  // A lone lesson is deleted as a lesson, never through its (shared) "Sans séquence" name.
  EXPECT_THAT(page.body, HasSubstr("data-delete-lesson=\"dictee\""));
  EXPECT_THAT(page.body, Not(HasSubstr("data-delete-sequence=\"Sans séquence\"")));
  // "Notes" is not a name the application can archive.
  EXPECT_THAT(page.body, Not(HasSubstr("data-delete-lesson=\"Notes\"")));
}

// The numbers are 1, 2 and 10, so the next number is the highest plus one, 11, not the count plus
// one, 4. In the link, "&" inside the sequence is %26, é is %C3%A9, and the separators are &amp;.
TEST_F(HomePageTest, AddLinkCarriesSequenceSubjectSubdomainAndNextNumber) {
  for (const char* number : {"1", "2", "10"}) {
    put(std::string("f") + number + ".yaml", lesson({{"title", std::string("Leçon ") + number},
                                                     {"sequence", "Les fractions & co"},
                                                     {"subject", "Mathématiques"},
                                                     {"subdomain", "Nombres"},
                                                     {"lesson_number", number}}));
  }
  const http::Response page = client_->get("/");
  EXPECT_THAT(page.body, HasSubstr("href=\"/new?sequence=Les%20fractions%20%26%20co&amp;subject="
                                   "Math%C3%A9matiques&amp;subdomain=Nombres&amp;number=11\""));
}

// The next number reads a lesson number's first run of digits as the sorting and the planner
// do: digits of any script, leading zeros, text around them.
TEST_F(HomePageTest, AddLinkReadsTheFirstDigitRunInAnyScript) {
  struct Case {
    std::vector<std::string> numbers;
    std::string next;
  };
  // The highest first digit run wins. "Leçon ０７/9" reads as 7 ahead of "2", giving 8. With no
  // usable digits, the next number is the count plus one: 2 lessons give 3, and the single
  // over-long number gives 2.
  const std::vector<Case> cases = {
      {{"١", "٢", "٣"}, "4"},           // Arabic-Indic digits
      {{"१२"}, "13"},                   // Devanagari
      {{"Leçon ０７/9", "2"}, "8"},     // fullwidth digits after a word, then a fraction
      {{"007", "2"}, "8"},              // leading zeros
      {{"sans numéro", "aussi"}, "3"},  // no digits: the count plus one
      {{"1234567"}, "2"},               // too long to be a lesson number
  };
  // Each case gets its own sequence, "Suite <c>", so its add link can be found apart from the
  // others.
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string sequence = "Suite " + std::to_string(c);
    for (std::size_t i = 0; i < cases[c].numbers.size(); ++i) {
      put("s" + std::to_string(c) + "-" + std::to_string(i) + ".yaml",
          lesson({{"title", "Leçon " + std::to_string(i)},
                  {"sequence", sequence},
                  {"subject", "Mathématiques"},
                  {"lesson_number", cases[c].numbers[i]}}));
    }
  }
  const std::string body = client_->get("/").body;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string link = "/new?sequence=Suite%20" + std::to_string(c) + "&amp;";
    const auto at = body.find(link);
    ASSERT_NE(at, std::string::npos) << "case " << c;
    // Adds 7 to skip "number=" itself; the value runs up to the closing quote.
    const auto number = body.find("number=", at) + 7;
    EXPECT_EQ(body.substr(number, body.find('"', number) - number), cases[c].next) << "case " << c;
  }
}

// Both subjects share the name "Lecture". Each group's delete button counts all 3 lessons of that
// name and lists the other subject as the warning.
TEST_F(HomePageTest, SequenceDeletionWarnsAboutOtherSubjects) {
  put("fr.yaml", lesson({{"title", "Un"}, {"sequence", "Lecture"}, {"subject", "Français"}}));
  put("de.yaml", lesson({{"title", "Eins"}, {"sequence", "Lecture"}, {"subject", "Allemand"}}));
  put("de2.yaml", lesson({{"title", "Zwei"}, {"sequence", "Lecture"}, {"subject", "Allemand"}}));
  const std::string body = client_->get("/").body;
  EXPECT_THAT(body, HasSubstr("data-subject=\"Français\" data-count=\"3 leçons\" "
                              "data-others=\"Allemand\""));
  EXPECT_THAT(body, HasSubstr("data-subject=\"Allemand\" data-count=\"3 leçons\" "
                              "data-others=\"Français\""));
}

// Titles and sequence names are HTML-escaped, quotes included, so they cannot open tags or break
// out of attributes.
TEST_F(HomePageTest, TextsAreEscaped) {
  put("x.yaml", lesson({{"title", "<script>alert(1)</script>"},
                        {"sequence", "A & \"B\""},
                        {"subject", "Français"}}));
  const std::string body = client_->get("/").body;
  EXPECT_THAT(body, Not(HasSubstr("<script>alert")));
  EXPECT_THAT(body, HasSubstr("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_THAT(body, HasSubstr("A &amp; &quot;B&quot;"));
}

TEST_F(HomePageTest, DataLocationGivesItsFolderAndTheFolderActions) {
  const support::TempDir settings("velumo-web-settings-");
  const support::TempDir chosen("velumo-web-chosen-");
  ::unsetenv("VELUMO_DATA_DIR");
  location::DataLocation data_location(settings.path());
  const fs::path root = data_location.select(chosen.path());
  // With a data location set, the page shows the folder it selected and offers to open or change
  // it.
  app_->config().set_data_location(&data_location);

  const std::string body = client_->get("/").body;
  EXPECT_THAT(body, HasSubstr("<code id=\"data-folder-path\">" + root.string() + "</code>"));
  EXPECT_THAT(body, HasSubstr("id=\"open-folder\""));
  EXPECT_THAT(body, HasSubstr("id=\"change-folder\""));

  // The app is given a pointer to a local, so the pointer is cleared before data_location is
  // destroyed.
  app_->config().set_data_location(nullptr);
}

TEST_F(HomePageTest, NextPageAfterASwitchListsTheNewFolder) {
  put("ancienne.yaml", lesson({{"title", "Ancienne"}}));
  const support::TempDir other("velumo-web-other-");
  fs::create_directories(other / "lessons");
  files::atomic_replace(other / "lessons" / "nouvelle.yaml",
                        lessons::LessonStore::dump(lesson({{"title", "Nouvelle"}})));
  // After switch_root, the store and the next page read the new folder's lessons only.
  app_->config().switch_root(other.path());

  EXPECT_EQ(store(*app_).lessons_dir(), other / "lessons");
  const std::string body = client_->get("/").body;
  EXPECT_THAT(body, HasSubstr("Nouvelle"));
  EXPECT_THAT(body, Not(HasSubstr("Ancienne")));
}

TEST_F(HomePageTest, BrokenSchemaFailsThePageWithTheGenericReply) {
  const support::TempDir resources("velumo-web-resources-");
  fs::create_directories(resources / "schema");
  // The real templates are copied so that only the schema is broken. The app is then built on
  // these resources.
  fs::copy(fs::path(VELUMO_SOURCE_DIR) / "templates", resources / "templates",
           fs::copy_options::recursive);
  files::atomic_replace(resources / "schema" / "lesson.schema.json", "{ not json");
  const auto app = create_app(root_, resources.path());
  const http::Response page = http::Client(app->http()).get("/");
  // A bad schema fails the page with a 500 whose body does not echo the broken file's content.
  EXPECT_EQ(page.status, 500);
  EXPECT_THAT(page.body, Not(HasSubstr("not json")));
}

}  // namespace
}  // namespace velumo::web::testing
