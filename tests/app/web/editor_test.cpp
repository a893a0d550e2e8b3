/*
 * Tests the lesson editor page, its preview endpoint and the helpers behind them, using the
 * AppTest fixture's HTTP client, data root and put helpers. Each page test fetches /new or
 * /lesson/<slug> and reads the JSON the page embeds for its script through page_data. It then
 * checks the lesson copy, the list of sibling lessons and the placement hint computed from the
 * school calendar. The fixture pins today to 15 September 2026, and save_canton picks the canton
 * whose calendar the hints count in. editor_copy, schedule_placement, preview_unavailable and
 * sheet_values are also called directly.
 */
#include "app/web/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/lessons/lesson_store.h"
#include "app/planner/settings.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"
#include "tests/support/temp_dir.h"

namespace velumo::web {
namespace {

using namespace std::chrono;
using Json = nlohmann::ordered_json;
using support::lesson;

// Fixed "today" for the fixture. It falls in school year 2026–2027, which the tests expect as
// current_year 2026 and as the year label of most hints.
constexpr calendar::Date kAutumn2026{year{2026}, month{9}, day{15}};

// The JSON that the editor page hands to its script.
Json page_data(const http::Response& response) {
  // Takes the text between this opening tag and the first </script> after it, then parses it.
  // Starting the second search at start means an earlier script on the page cannot end the slice.
  const std::string open = "<script type=\"application/json\" id=\"editor-data\">";
  const auto start = response.body.find(open);
  // A page without the data block, such as a 404 page, throws here instead of parsing unrelated
  // text.
  if (start == std::string::npos) throw std::runtime_error("no editor data in the page");
  const auto end = response.body.find("</script>", start);
  return Json::parse(response.body.substr(start + open.size(), end - start - open.size()));
}

// Keeps the row order, so tests compare the list in the order the page shows it.
std::vector<std::string> slugs_of(const Json& rows) {
  std::vector<std::string> slugs;
  for (const auto& row : rows) slugs.push_back(row["slug"].get<std::string>());
  return slugs;
}

// Builds the expected placement sentence. For example, hint_for(10, "2026–2027", "Vaud", "Mardi",
// "période 2") gives "Placement : semaine scolaire 10, 2026–2027 · Vaud · Mardi · période 2.".
std::string hint_for(int week, std::string_view year, std::string_view canton, std::string_view day,
                     std::string_view period) {
  return "Placement : semaine scolaire " + std::to_string(week) + ", " + std::string(year) + " · " +
         std::string(canton) + " · " + std::string(day) + " · " + std::string(period) + ".";
}

class EditorTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Set after the base setup, so every request in the test sees kAutumn2026 as today instead of
    // the system date.
    today_ = kAutumn2026;
  }

  // Starts from the default planner settings and changes only the canton. The result is written as
  // semainier.json, the file whose canton decides the calendar and the canton label in the hints.
  void save_canton(const std::string& canton) const {
    planner::PlannerSettings settings = planner::DEFAULT_SETTINGS;
    settings.canton = canton;
    files::atomic_replace(root_ / "semainier.json", planner::settings_file_text(settings));
  }

  // Lesson 1 of Séquence A in Français: week 8 of 2026–2027, Tuesday, period 2.
  void put_sequence_a_lesson_1() const {
    put("sequence-a-1.yaml", lesson({{"title", "Découverte"},
                                     {"sequence", "Séquence A"},
                                     {"lesson_number", "1"},
                                     {"subject", "Français"},
                                     {"planning_year", "2026"},
                                     {"week_number", "8"},
                                     {"planning_day", "tuesday"},
                                     {"planning_period", "2"}}));
  }

  // A wrong status is reported without stopping the test, and page_data then throws if the data
  // block is missing.
  Json editor_page(const std::string& target) const {
    const http::Response response = client_->get(target);
    EXPECT_EQ(response.status, 200) << target;
    return page_data(response);
  }

  // Two activities. The second has no title, so the preview labels it by position and duration.
  static lessons::Lesson lesson_with_activities() {
    lessons::Lesson result = lessons::EMPTY_LESSON;
    result["activities"] = Json::array({Json{{"title", "Lecture"},
                                             {"duration", "10 min"},
                                             {"procedure", "Lire"},
                                             {"resources", "Livre"},
                                             {"exercises", "p. 12"}},
                                        Json{{"title", ""},
                                             {"duration", "20 min"},
                                             {"procedure", "Écrire"},
                                             {"resources", ""},
                                             {"exercises", ""}}});
    return result;
  }
};

// With no query, /new gives a blank, unstored lesson: no slug, no revision, no siblings and no
// placement.
TEST_F(EditorTest, NewLessonWithoutParametersIsBlankAndUnplaced) {
  const http::Response response = client_->get("/new");
  ASSERT_EQ(response.status, 200);
  EXPECT_NE(response.header("Content-Type").find("text/html"), std::string::npos);
  const Json data = page_data(response);

  // The only field /new fills in itself is lesson_number "1".
  lessons::Lesson expected = lessons::EMPTY_LESSON;
  expected["general"]["lesson_number"] = "1";
  EXPECT_EQ(data["lesson"], expected);
  EXPECT_EQ(data["slug"], "");
  EXPECT_EQ(data["revision"], "");
  EXPECT_EQ(data["lessons"], Json::array());
  EXPECT_EQ(data["schedule"]["hint"], NO_WEEK_HINT);
  EXPECT_EQ(data["schedule"]["inherited"], Json::object());
  // current_year follows the pinned today, not the system clock.
  EXPECT_EQ(data["current_year"], 2026);
  // The hint also appears in the HTML, not only in the data block.
  EXPECT_NE(response.body.find(std::string(NO_WEEK_HINT)), std::string::npos);
}

TEST_F(EditorTest, NewLessonTakesQueryTextsUnchanged) {
  const Json data = editor_page(
      "/new?sequence=%20Lecture%20&subject=%20Fran%C3%A7ais&subdomain=Module&number=2%2F8");
  const Json& general = data["lesson"]["general"];
  // Query values arrive percent-decoded but otherwise as typed. The leading space of subject
  // survives, and %2F becomes a slash in the number.
  EXPECT_EQ(general["subject"], " Français");
  EXPECT_EQ(general["subdomain"], "Module");
  EXPECT_EQ(general["lesson_number"], "2/8");
  // The page shows the display name, but keeps the text as given for saving.
  EXPECT_EQ(general["sequence"], "Lecture");
  EXPECT_EQ(data["sequence_as_read"], " Lecture ");
}

// A new lesson 3 takes its place from lesson 1 of the same sequence and subject. Lesson 1 stands
// in week 8, so lesson 3 lands two weeks later, in week 10, with lesson 1's day and period carried
// over.
TEST_F(EditorTest, NewLessonReceivesWeekDayAndPeriodFromLessonOne) {
  save_canton("vd");
  put_sequence_a_lesson_1();
  // Same sequence but another subject, so it is neither a sibling nor the anchor.
  put("autre.yaml", lesson({{"title", "Autre"},
                            {"sequence", "Séquence A"},
                            {"subject", "Allemand"},
                            {"lesson_number", "1"}}));

  const http::Response response =
      client_->get("/new?sequence=S%C3%A9quence%20A&subject=Fran%C3%A7ais&number=3");
  ASSERT_EQ(response.status, 200);
  const Json data = page_data(response);
  // Only lesson 1 is listed. The new lesson has no slug yet, so no entry is marked current.
  EXPECT_EQ(slugs_of(data["lessons"]), std::vector<std::string>{"sequence-a-1"});
  EXPECT_EQ(data["lessons"][0]["current"], false);
  EXPECT_EQ(data["schedule"]["hint"], hint_for(10, "2026–2027", "Vaud", "Mardi", "période 2"));
  // inherited names each value the lesson did not set itself, here all three.
  EXPECT_EQ(data["schedule"]["inherited"], (Json{{"week", 10}, {"day", "Mardi"}, {"period", 2}}));

  // The received values stand in the empty planning fields.
  EXPECT_NE(response.body.find("placeholder=\"10 · reçue de la leçon 1\""), std::string::npos);
  // The day field shows the received day as text rather than in a placeholder attribute.
  EXPECT_NE(response.body.find("Mardi · reçu de la leçon 1"), std::string::npos);
  EXPECT_NE(response.body.find("placeholder=\"2 · reçue de la leçon 1\""), std::string::npos);
}

TEST_F(EditorTest, FribourgCountsItsOwnSchoolWeeks) {
  // With the same lesson, only the canton label of the hint changes under Fribourg.
  save_canton("fr");
  put_sequence_a_lesson_1();
  const Json data = editor_page("/new?sequence=S%C3%A9quence%20A&subject=Fran%C3%A7ais&number=3");
  EXPECT_EQ(data["schedule"]["hint"], hint_for(10, "2026–2027", "Fribourg", "Mardi", "période 2"));

  // Find a school year whose calendars differ in length between the two cantons, and place
  // a lesson in the last week of the longer one.
  for (const int school_year : calendar::YEARS) {
    // Both cantons are expected to have a calendar for every year in calendar::YEARS, since the
    // result is dereferenced directly.
    const auto vaud = calendar::school_calendar("vd", school_year)->weeks().size();
    const auto fribourg = calendar::school_calendar("fr", school_year)->weeks().size();
    if (vaud == fribourg) continue;
    const std::string label = std::to_string(school_year) + "–" + std::to_string(school_year + 1);
    // The last week of the longer calendar. It exists in one canton and lies one past the end in
    // the other.
    const int week = static_cast<int>(std::max(vaud, fribourg));
    put("tard.yaml", lesson({{"title", "Tard"},
                             {"week_number", std::to_string(week)},
                             {"planning_year", std::to_string(school_year)},
                             {"planning_day", "monday"},
                             {"planning_period", "1"}}));
    const std::string hint = editor_page("/lesson/tard")["schedule"]["hint"];
    // The saved canton is Fribourg, so the lesson fits only when Fribourg's calendar is the longer
    // one. Otherwise the hint reports Fribourg's week count for that year.
    if (fribourg > vaud) {
      EXPECT_EQ(hint, hint_for(week, label, "Fribourg", "Lundi", "période 1"));
    } else {
      EXPECT_EQ(hint, "Semaine scolaire hors calendrier (" + std::to_string(fribourg) +
                          " semaines en " + label + ").");
    }
    // One differing year is enough, so the loop stops at the first.
    return;
  }
  // Reached only if every carried year has calendars of equal length in both cantons, which would
  // leave the out-of-calendar branch untested.
  ADD_FAILURE() << "no school year tells the two cantons apart";
}

// One stored lesson for StoredHintTest. name labels the generated test, general lists fields
// written over the fixture lesson's general section, and hint and inherited are the expected
// schedule values.
struct HintCase {
  const char* name;
  std::vector<std::pair<const char*, Json>> general;
  std::string hint;
  Json inherited;
};

class StoredHintTest : public EditorTest, public ::testing::WithParamInterface<HintCase> {};

// Every case runs under Vaud with lesson 1 of Séquence A in week 8 on disk, so cases in that
// sequence can inherit from it.
TEST_P(StoredHintTest, HintAndInheritedValues) {
  save_canton("vd");
  put_sequence_a_lesson_1();
  lessons::Lesson stored = lesson();
  // Values are JSON, so a case can store a number or a boolean where the form writes strings, as
  // UnreadableWeek and DayThatIsNoKey do.
  for (const auto& [key, value] : GetParam().general) stored["general"][key] = value;
  put("essai.yaml", stored);

  const Json data = editor_page("/lesson/essai");
  EXPECT_EQ(data["schedule"]["hint"], GetParam().hint);
  EXPECT_EQ(data["schedule"]["inherited"], GetParam().inherited);
}

// A week alone adds the outside-the-grid note. A week that is no number gives the invalid text,
// and planning_hidden removes the placement despite a week. An unknown day such as "samedi" reads
// as unset. Lesson 2 with its own day and period takes only week 9 (8 plus one) from lesson 1. A
// planning_year of 2027 is labelled 2027–2028 even though today lies in 2026–2027.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredHintTest,
    ::testing::Values(
        HintCase{"WeekWithoutDayOrPeriod",
                 {{"title", "Seule"}, {"week_number", "5"}, {"planning_year", "2026"}},
                 hint_for(5, "2026–2027", "Vaud", "jour à préciser", "période à préciser") +
                     std::string(OUTSIDE_GRID_NOTE),
                 Json::object()},
        HintCase{"UnreadableWeek",
                 {{"title", "Seule"}, {"week_number", "abc"}, {"planning_year", 2026}},
                 "Semaine ou année invalide",
                 Json::object()},
        HintCase{"HiddenDespiteItsWeek",
                 {{"title", "Seule"},
                  {"week_number", "5"},
                  {"planning_year", "2026"},
                  {"planning_hidden", true}},
                 std::string(NO_WEEK_HINT),
                 Json::object()},
        HintCase{"DayThatIsNoKeyNeedsNoSecondSentence",
                 {{"title", "Seule"},
                  {"week_number", "5"},
                  {"planning_year", "2026"},
                  {"planning_day", "samedi"},
                  {"planning_period", 2}},
                 hint_for(5, "2026–2027", "Vaud", "jour à préciser", "période 2"),
                 Json::object()},
        HintCase{"OwnDayAndPeriodReceiveOnlyTheWeek",
                 {{"title", "Suite"},
                  {"sequence", "Séquence A"},
                  {"subject", "Français"},
                  {"lesson_number", "2"},
                  {"planning_day", "friday"},
                  {"planning_period", "5"}},
                 hint_for(9, "2026–2027", "Vaud", "Vendredi", "période 5"),
                 Json{{"week", 9}}},
        HintCase{"OwnYearOutsideTheCurrentOne",
                 {{"title", "Seule"},
                  {"week_number", "1"},
                  {"planning_year", "2027"},
                  {"planning_day", "monday"},
                  {"planning_period", "1"}},
                 hint_for(1, "2027–2028", "Vaud", "Lundi", "période 1"),
                 Json::object()}),
    [](const ::testing::TestParamInfo<HintCase>& info) { return info.param.name; });

// The lesson sets no planning_year, so the year comes from today, January 2031, which no calendar
// carries. That message wins over the unreadable week, which alone would give "Semaine ou année
// invalide".
TEST_F(EditorTest, WithoutAnyYearOutsideTheCarriedYearsTheCalendarSaysSo) {
  today_ = calendar::Date{year{2031}, month{1}, day{10}};
  put("essai.yaml", lesson({{"title", "Seule"}, {"week_number", "abc"}}));
  EXPECT_EQ(editor_page("/lesson/essai")["schedule"]["hint"],
            "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.");
}

TEST_F(EditorTest, TheStoredVersionGivesWayToTheEditedOne) {
  // On disk, lesson 1 sits in week 8; the editor holds it in week 20, and lesson 1 is the
  // anchor of its group only once: the hint follows the edited copy.
  put_sequence_a_lesson_1();
  lessons::Lesson edited = lesson({{"title", "Découverte"},
                                   {"sequence", "Séquence A"},
                                   {"lesson_number", "1"},
                                   {"subject", "Français"},
                                   {"planning_year", "2026"},
                                   {"week_number", "20"},
                                   {"planning_day", "tuesday"},
                                   {"planning_period", "2"}});
  // Passing sequence-a-1 as the slug marks the edited copy as the stored lesson it stands for, so
  // the file's week 8 is ignored.
  const PlacementHint hint =
      schedule_placement(*app_, editor_copy(edited), "sequence-a-1", kAutumn2026);
  EXPECT_EQ(hint.hint, hint_for(20, "2026–2027", "Vaud", "Mardi", "période 2"));
  // A lesson 1 that sets its own week, day and period inherits nothing, so all three optional
  // fields are empty.
  EXPECT_FALSE(hint.week || hint.day || hint.period);
}

TEST_F(EditorTest, StoredLessonComesWithItsSlugAndRevision) {
  put("dictée.yaml", lesson({{"title", "Dictée"}, {"subject", "Français"}}));
  // The slug keeps its accent after percent-decoding.
  const http::Response response = client_->get("/lesson/dict%C3%A9e");
  ASSERT_EQ(response.status, 200);
  const Json data = page_data(response);
  EXPECT_EQ(data["slug"], "dictée");
  // The revision is the SHA-256 hex of the file's bytes as stored.
  EXPECT_EQ(data["revision"],
            crypto::sha256_hex(support::read_file(root_ / "lessons" / "dictée.yaml")));
  // Without a sequence the lesson stands alone under its own title.
  EXPECT_EQ(data["lesson"]["general"]["sequence"], "Dictée");
  // sequence_as_read is empty because the display name came from the title, not from the file.
  EXPECT_EQ(data["sequence_as_read"], "");
  EXPECT_EQ(slugs_of(data["lessons"]), std::vector<std::string>{"dictée"});
  // A stored lesson appears in its own list, marked current, and the HTML marks that entry with
  // aria-current.
  EXPECT_EQ(data["lessons"][0]["current"], true);
  EXPECT_NE(response.body.find("aria-current=\"page\""), std::string::npos);
}

// Siblings need the same sequence text and the same subject. c differs in subject, d in the letter
// case of the sequence, and e does not parse, so only a and b remain.
TEST_F(EditorTest, SiblingsShareSequenceAndSubjectExactly) {
  put("b.yaml", lesson({{"title", "B"},
                        {"sequence", "Lecture"},
                        {"subject", "Français"},
                        {"lesson_number", "2"}}));
  put("a.yaml", lesson({{"title", "A"},
                        {"sequence", "Lecture"},
                        {"subject", "Français"},
                        {"lesson_number", "1"}}));
  put("c.yaml", lesson({{"title", "C"},
                        {"sequence", "Lecture"},
                        {"subject", "Allemand"},
                        {"lesson_number", "1"}}));
  put("d.yaml", lesson({{"title", "D"}, {"sequence", "lecture"}, {"subject", "Français"}}));
  put_bytes("e.yaml", "general: [\n");  // lists as invalid, without a subject

  const Json data = editor_page("/lesson/b");
  EXPECT_EQ(slugs_of(data["lessons"]), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(data["lessons"][0]["current"], false);
  EXPECT_EQ(data["lessons"][1]["current"], true);

  // An empty subject counts as "Autres disciplines", as the list writes it.
  put("f.yaml", lesson({{"title", "F"}, {"sequence", "Divers"}}));
  put("g.yaml",
      lesson({{"title", "G"}, {"sequence", "Divers"}, {"subject", "Autres disciplines"}}));
  // f, with no subject, and g, with the label the list uses for that case, form one group.
  EXPECT_EQ(slugs_of(editor_page("/lesson/f")["lessons"]), (std::vector<std::string>{"f", "g"}));
}

TEST_F(EditorTest, UnreadableLessonsAreNotFound) {
  put("Notes.yaml", lesson({{"title", "Notes"}}));
  put_bytes("x.yaml", "general: {title: [\n");
  put_bytes("sans-titre.yaml", "general: {}\nlaunch: {}\n");
  // The targets cover a file name with a capital letter, YAML that does not parse, a file without
  // a title, a missing file, and slugs that decode to a slash or a parent-directory path. Each
  // must answer 404 without the data block.
  for (const char* target : {"/lesson/Notes", "/lesson/x", "/lesson/sans-titre", "/lesson/absente",
                             "/lesson/a%2Fb", "/lesson/..%2Fsemainier"}) {
    const http::Response response = client_->get(target);
    EXPECT_EQ(response.status, 404) << target;
    EXPECT_EQ(response.body.find("editor-data"), std::string::npos) << target;
  }
}

TEST_F(EditorTest, AFolderInPlaceOfALessonIsAServerFailure) {
  // A directory named like a lesson file is not treated as absent: reading it fails and the server
  // answers 500 rather than 404.
  std::filesystem::create_directories(root_ / "lessons" / "dossier.yaml");
  EXPECT_EQ(client_->get("/lesson/dossier").status, 500);
}

TEST_F(EditorTest, EmbeddedLessonCannotCloseItsScript) {
  // The title holds a closing script tag, an ampersand and a comment opener. Whatever encoding the
  // page uses must keep the tag out of the HTML yet be undone by JSON parsing alone, so that the
  // exact title comes back.
  const std::string title = "</script><script>alert('x')</script> & <!--";
  put("piege.yaml", lesson({{"title", title}}));
  const http::Response response = client_->get("/lesson/piege");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(response.body.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page_data(response)["lesson"]["general"]["title"], title);
}

TEST_F(EditorTest, PostedFieldsTheFormDoesNotShowSurviveInThePage) {
  // Fields the form does not know reach the page data unchanged, whether in general, in an
  // activity or as a whole top-level section.
  lessons::Lesson stored = lesson({{"title", "Extra"}});
  stored["general"]["couleur"] = "bleu";
  stored["activities"] = Json::array({Json{{"title", "A1"},
                                           {"duration", ""},
                                           {"procedure", ""},
                                           {"resources", ""},
                                           {"exercises", ""},
                                           {"note", "x"}}});
  stored["annexe"] = Json{{"lien", "https://example.org"}};
  put("extra.yaml", stored);
  const Json data = editor_page("/lesson/extra");
  EXPECT_EQ(data["lesson"]["general"]["couleur"], "bleu");
  EXPECT_EQ(data["lesson"]["activities"][0]["note"], "x");
  EXPECT_EQ(data["lesson"]["annexe"]["lien"], "https://example.org");
}

// A general section given to editor_copy and the sequence display name expected back.
struct CopyCase {
  Json general;
  std::string display;
};

TEST(EditorCopyTest, SequenceBecomesTheDisplayName) {
  // An empty sequence takes a name from the title: "S2 L3 Fractions" gives "Séquence 2", while a
  // plain title stands as itself. A given sequence is trimmed, "Sans séquence" falls back to the
  // title, and with neither the name is empty.
  const std::vector<CopyCase> cases = {
      {{{"title", "S2 L3 Fractions"}, {"sequence", ""}}, "Séquence 2"},
      {{{"title", "Dictée"}, {"sequence", ""}}, "Dictée"},
      {{{"title", "x"}, {"sequence", "  Lecture "}}, "Lecture"},
      {{{"title", "x"}, {"sequence", "Sans séquence"}}, "x"},
      {{{"sequence", ""}}, ""},
  };
  for (const auto& c : cases) {
    lessons::Lesson lesson = lessons::EMPTY_LESSON;
    lesson["general"] = c.general;
    const lessons::Lesson copy = editor_copy(lesson);
    EXPECT_EQ(copy["general"]["sequence"], c.display) << c.general.dump();
    // editor_copy works on a copy, so the lesson passed in keeps its general section.
    EXPECT_EQ(lesson["general"], c.general) << "the lesson itself must not change";
  }
}

TEST(EditorCopyTest, MissingSequenceTakesItsPlaceInTheGeneralSection) {
  lessons::Lesson lesson = lessons::EMPTY_LESSON;
  // A sequence key missing from general is inserted right after title, and the other keys keep
  // their order, which ordered_json preserves.
  lesson["general"] = Json{{"title", "Dictée"}, {"lesson_number", "1"}, {"zz", 1}};
  const lessons::Lesson copy = editor_copy(lesson);
  std::vector<std::string> keys;
  for (const auto& item : copy["general"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "sequence", "lesson_number", "zz"}));
}

TEST_F(EditorTest, PreviewRendersTheSheetOfAValidLesson) {
  const http::Response blank = post("/preview", lessons::EMPTY_LESSON);
  ASSERT_EQ(blank.status, 200);
  EXPECT_NE(blank.header("Content-Type").find("text/html"), std::string::npos);
  // An empty lesson still renders every section of the sheet with its placeholders, including the
  // print rules under @page.
  for (const char* text : {"Domaine disciplinaire", "Leçon sans titre", "RAPPEL DU CONNU",
                           "Aucune activité.", "Essentiel", "Clôture / suite", "@page"}) {
    EXPECT_NE(blank.body.find(text), std::string::npos) << text;
  }

  lessons::Lesson lesson = lesson_with_activities();
  lesson["general"]["title"] = "<b>Fractions</b> & co";
  const http::Response filled = post("/preview", lesson);
  ASSERT_EQ(filled.status, 200);
  // Markup in the title is escaped as text on the sheet.
  EXPECT_NE(filled.body.find("&lt;b&gt;Fractions&lt;/b&gt; &amp; co"), std::string::npos);
  EXPECT_EQ(filled.body.find("<b>Fractions"), std::string::npos);
  // The untitled second activity is labelled by its position and duration.
  EXPECT_NE(filled.body.find("Activité 2 · 20 min"), std::string::npos);
  // Nothing is stored.
  EXPECT_TRUE(lesson_files().empty());
}

TEST_F(EditorTest, PreviewOfAnInvalidLessonIsAnEscapedFragment) {
  // Without general the lesson fails validation. The reply is 400 with a short HTML paragraph
  // carrying the validator's message.
  Json missing_general = lessons::EMPTY_LESSON;
  missing_general.erase("general");
  const http::Response response = post("/preview", missing_general);
  EXPECT_EQ(response.status, 400);
  EXPECT_NE(response.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_EQ(response.body,
            "<p style='font-family:sans-serif;color:#9a3412'>Aperçu indisponible : "
            "document: champ obligatoire manquant : general</p>");
}

TEST_F(EditorTest, PreviewRefusesBodiesThatAreNotJson) {
  // The type check comes first: a JSON body labelled text/plain gets 415, while a malformed body
  // labelled JSON gets 400.
  EXPECT_EQ(client_->post("/preview", "{}", "text/plain").status, 415);
  EXPECT_EQ(client_->post("/preview", "{", "application/json").status, 400);
}

TEST(PreviewFragmentTest, EscapesEveryMarkupCharacter) {
  // All five markup characters become entities, and the newline is left as is.
  EXPECT_EQ(preview_unavailable("a<b & \"c\" 'd' >\nline"),
            "<p style='font-family:sans-serif;color:#9a3412'>Aperçu indisponible : "
            "a&lt;b &amp; &quot;c&quot; &#39;d&#39; &gt;\nline</p>");
}

// A resource folder with the real templates and a stricter schema whose messages repeat what
// the document holds.
TEST(PreviewFragmentTest, MessagesHoldingMarkupAreEscaped) {
  // resources holds the templates and schema the app loads, and root holds its data.
  const support::TempDir resources("velumo-editor-resources-");
  const support::TempDir root("velumo-editor-root-");
  // The templates are linked from the source tree, so the preview renders with the real ones.
  std::filesystem::create_directory_symlink(std::filesystem::path(VELUMO_SOURCE_DIR) / "templates",
                                            resources / "templates");
  std::filesystem::create_directories(resources / "schema");
  // The schema allows only lowercase letters in property names, so the key "<b>&" is refused and
  // the message repeats it.
  files::atomic_replace(resources / "schema" / "lesson.schema.json",
                        R"({"$schema": "https://json-schema.org/draft/2020-12/schema",
                            "type": "object", "propertyNames": {"pattern": "^[a-z]+$"}})");
  {
    // The app lives in this block, so it is destroyed before the two directories at the end of the
    // function.
    auto app = create_app(root.path(), resources.path());
    const http::Client client(app->http());
    const http::Response response = client.post_json("/preview", Json{{"<b>&", 1}});
    EXPECT_EQ(response.status, 400);
    EXPECT_NE(response.body.find("&lt;b&gt;&amp;"), std::string::npos) << response.body;
    EXPECT_EQ(response.body.find("<b>"), std::string::npos);
  }
}

TEST(SheetValuesTest, FollowsThePrintedSheet) {
  // sheet_values builds the values the printed sheet shows. Here that is a header from subject and
  // number, a default title, a dash for an empty resource, and an activity label from position and
  // duration when the title is empty.
  lessons::Lesson lesson = lessons::EMPTY_LESSON;
  lesson["general"]["subject"] = "Français";
  lesson["general"]["lesson_number"] = "3";
  lesson["activities"] = Json::array({Json{{"title", "Lecture"},
                                           {"duration", ""},
                                           {"procedure", "a\nb"},
                                           {"resources", ""},
                                           {"exercises", "p. 4"}},
                                      Json{{"title", ""},
                                           {"duration", "20 min"},
                                           {"procedure", ""},
                                           {"resources", "  "},
                                           {"exercises", ""}}});
  lesson["summary"]["key_learnings"] = "résumé";
  Json sheet = sheet_values(lesson);
  EXPECT_EQ(sheet["header"], "Français · Leçon 3");
  EXPECT_EQ(sheet["title"], "Leçon sans titre");
  EXPECT_EQ(sheet["activities"][0]["title_line"], "Lecture");
  EXPECT_EQ(sheet["activities"][0]["procedure"], "a\nb");
  EXPECT_EQ(sheet["activities"][0]["resources"], "—");
  EXPECT_EQ(sheet["activities"][1]["title_line"], "Activité 2 · 20 min");
  EXPECT_EQ(sheet["activities"][1]["resources"], "  ") << "spaces are not empty";
  // Without metacognition entries the synthesis shows four fixed rows, the first holding
  // key_learnings.
  EXPECT_EQ(sheet["synthesis"].size(), 4u);
  EXPECT_EQ(sheet["synthesis"][0], (Json{{"label", "Essentiel"}, {"value", "résumé"}}));

  // Once a week is set the header gains it. A metacognition list then replaces the fixed rows,
  // with a dash for an empty category.
  lesson["general"]["week_number"] = "12";
  lesson["metacognition"] = Json::array({Json{{"category", ""}, {"content", "Bilan"}}});
  sheet = sheet_values(lesson);
  EXPECT_EQ(sheet["header"], "Français · Leçon 3 · Semaine scolaire 12");
  EXPECT_EQ(sheet["synthesis"], Json::array({Json{{"label", "—"}, {"value", "Bilan"}}}));
}

}  // namespace
}  // namespace velumo::web
