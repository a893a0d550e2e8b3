/*
 * Renders the weekly planner page at /semainier and checks the JSON it embeds for its script as
 * well as its HTML, across cantons, years, weeks, closed days and lessons. The settings endpoint
 * is also tested: it stores the period grid in semainier.json, and every later page is built from
 * that grid. page_fields pulls the embedded JSON out of a response, and cell reads one slot of it.
 * The fixture fixes today_ to 2026-12-16 before each test, and tests that need another default
 * date overwrite it before requesting the page.
 */
#include "app/web/planner_page.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/web/create_app.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"
#include "tests/support/temp_dir.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using support::lesson;

// The refusal for any canton or year without a calendar. It is expected on the planner page and,
// with a sequence prefix, as a lesson warning.
constexpr char kNoCalendar[] =
    "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.";
constexpr char kSaveFailed[] = "Impossible d’enregistrer les réglages du semainier.";
// The settings file as stored for 4 morning and 2 afternoon periods, Wednesday afternoon off and
// canton "vd". Pages without a stored file report these same values.
constexpr char kDefaultFile[] =
    "{\n  \"morning\": 4,\n  \"afternoon\": 2,\n  \"wednesday_afternoon\": false,\n"
    "  \"canton\": \"vd\"\n}";

// Builds a calendar date from year, month and day with the std::chrono year/month/day operators.
calendar::Date date(int y, unsigned m, unsigned d) { return year(y) / month(m) / day(d); }

// The fields that the page hands to its script, read back from the rendered page.
Json page_fields(const http::Response& response) {
  const std::string open = "<script type=\"application/json\" id=\"planner-data\">";
  const auto start = response.body.find(open);
  // Error pages embed no planner data, so this returns JSON null rather than failing to parse.
  if (start == std::string::npos) return nullptr;
  const auto from = start + open.size();
  const auto end = response.body.find("</script>", from);
  // If the closing tag were missing, end would be npos and substr would take the rest of the body.
  return Json::parse(response.body.substr(from, end - from));
}

// Lists leftover ".tmp" files directly in the folder. The settings tests use it to prove that a
// refused or failed save cleans up after itself.
std::vector<std::string> tmp_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") names.push_back(entry.path().filename().string());
  }
  return names;
}

class PlannerPageTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    today_ = date(2026, 12, 16);
  }

  // Defaults to no query string, so the page picks canton, year and week itself.
  http::Response page(const std::string& query = "") const {
    return client_->get("/semainier" + query);
  }

  // The page of `query`, which must render, as its fields.
  Json fields(const std::string& query) const {
    const http::Response response = page(query);
    // On failure, the first 2000 characters of the body are logged to show the error page.
    EXPECT_EQ(response.status, 200) << query << "\n" << response.body.substr(0, 2000);
    return page_fields(response);
  }

  http::Response save_settings(const Json& body) const {
    return client_->post_json("/api/planner/settings", body);
  }

  fs::path settings_file() const { return root_ / "semainier.json"; }

  // The slugs of the placements in the cell (day, period).
  static std::vector<std::string> cell(const Json& page, const std::string& day, int period) {
    std::vector<std::string> slugs;
    for (const Json& c : page["cells"]) {
      if (c["day"] == day && c["period"] == period) {
        for (const Json& p : c["placements"]) slugs.push_back(p["slug"]);
      }
    }
    return slugs;
  }
};

TEST_F(PlannerPageTest, FirstWeekOfVaudHasNoPreviousWeek) {
  const http::Response response = page("?year=2026&week=1");
  ASSERT_EQ(response.status, 200);
  EXPECT_NE(response.header("Content-Type").find("text/html"), std::string::npos);
  const Json f = page_fields(response);
  EXPECT_EQ(f["canton"], "vd");
  EXPECT_EQ(f["year"], 2026);
  EXPECT_EQ(f["week"], 1);
  EXPECT_EQ(f["monday"], "2026-08-17");
  EXPECT_EQ(f["friday"], "2026-08-21");
  EXPECT_TRUE(f["previous"].is_null());
  EXPECT_EQ(f["following"], 2);
  ASSERT_EQ(f["days"].size(), 5u);
  EXPECT_EQ(f["days"][0], Json({{"key", "monday"}, {"name", "Lundi"}, {"date", "2026-08-17"}}));
  EXPECT_EQ(f["days"][4]["date"], "2026-08-21");
  // 5 days × (4 + 2) periods = 30 cells with the default grid.
  EXPECT_EQ(f["cells"].size(), 30u);
  EXPECT_EQ(f["settings"], Json::parse(kDefaultFile));
  EXPECT_EQ(f["cantons"], Json({{"vd", "Vaud"}, {"fr", "Fribourg"}}));
  EXPECT_EQ(f["years"], Json({2026, 2027}));
  EXPECT_EQ(f["source"], "https://www.vd.ch/formation/jours-feries-et-vacances-scolaires");
  // Vaud's 2026–2027 calendar counts 39 school weeks.
  EXPECT_EQ(f["calendar"]["weeks"].size(), 39u);

  // What the teacher reads and follows.
  EXPECT_NE(response.body.find("Du lundi 17 au vendredi 21 août 2026"), std::string::npos);
  EXPECT_NE(
      response.body.find("href=\"/semainier?canton=vd&amp;year=2026&amp;week=2\" rel=\"next\""),
      std::string::npos);
  // Week 1 has no previous week, so no "prev" link is rendered.
  EXPECT_EQ(response.body.find("rel=\"prev\""), std::string::npos);
  EXPECT_NE(response.body.find("src=\"/static/flags/vd.svg\""), std::string::npos);
}

TEST_F(PlannerPageTest, DefaultsFollowTheDateOfTheRequest) {
  struct Case {
    calendar::Date today;
    int status;
    int week;  // for a page that renders
  };
  // Each date sets today_, and the page is requested with no query string. The status and week
  // come from the date alone. A page that renders also reports canton vd and year 2026.
  const Case cases[] = {
      // Autumn holidays: the first school week after them, Monday 2026-10-26.
      {date(2026, 10, 15), 200, 9},
      // Before the first school day, and after the last one.
      {date(2026, 8, 1), 200, 1},
      {date(2027, 7, 31), 200, 39},
      // The default school year is then 2025 or 2028, which have no calendar.
      {date(2026, 7, 31), 400, 0},
      {date(2028, 8, 1), 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(calendar::iso_date(c.today));
    today_ = c.today;
    const http::Response response = page();
    ASSERT_EQ(response.status, c.status);
    if (c.status == 400) {
      EXPECT_NE(response.body.find(kNoCalendar), std::string::npos);
      continue;
    }
    const Json f = page_fields(response);
    EXPECT_EQ(f["canton"], "vd");
    EXPECT_EQ(f["year"], 2026);
    EXPECT_EQ(f["week"], c.week);
    // The Monday is checked against the calendar library itself rather than a written date.
    EXPECT_EQ(f["monday"],
              calendar::iso_date(calendar::school_calendar("vd", 2026)->monday(c.week)));
  }
}

TEST_F(PlannerPageTest, RefusedArgumentsShowTheErrorPage) {
  struct Case {
    const char* query;
    const char* message;
  };
  // Vaud 2027 has 38 weeks, so both 39 and 0 are out of range. An empty canton is refused like an
  // unknown one, and text where a number belongs has its own message.
  const Case cases[] = {
      {"?canton=vd&year=2027&week=39",
       "Semaine scolaire hors calendrier (38 semaines en 2027–2028)."},
      {"?canton=vd&year=2027&week=0",
       "Semaine scolaire hors calendrier (38 semaines en 2027–2028)."},
      {"?canton=fr&year=2026&week=40",
       "Semaine scolaire hors calendrier (39 semaines en 2026–2027)."},
      {"?canton=ge&year=2026&week=1", kNoCalendar},
      {"?canton=&year=2026&week=1", kNoCalendar},
      {"?year=2030", kNoCalendar},
      {"?year=abc", "Année scolaire illisible"},
      {"?year=2026&week=deux", "Semaine scolaire illisible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const http::Response response = page(c.query);
    EXPECT_EQ(response.status, 400);
    EXPECT_NE(response.header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(response.body.find(c.message), std::string::npos) << response.body;
    // A way back: every school year that has a calendar.
    EXPECT_NE(response.body.find("href=\"/semainier?year=2026\""), std::string::npos);
    EXPECT_NE(response.body.find("href=\"/semainier?year=2027\""), std::string::npos);
    EXPECT_EQ(response.body.find("planner-data"), std::string::npos);
  }
}

TEST_F(PlannerPageTest, ErrorMessagesAreEscaped) {
  // %3Cscript%3E decodes to "<script>". The error page must contain no literal "<script>" at all,
  // including from its own markup.
  const http::Response response = page("?canton=%3Cscript%3E&year=2026");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body.find("<script>"), std::string::npos);
}

TEST_F(PlannerPageTest, NeighbourWeeks) {
  const Json f = fields("?canton=vd&year=2027&week=38");
  // Week 9 of Vaud 2026 starts on the Monday after the autumn holidays.
  EXPECT_EQ(fields("?year=2026&week=9")["monday"], "2026-10-26");
  EXPECT_EQ(f["previous"], 37);
  // Week 38 is the last of Vaud 2027, so there is no following week.
  EXPECT_TRUE(f["following"].is_null());
}

TEST_F(PlannerPageTest, LimitsOfCantonsAndYears) {
  struct Case {
    const char* query;
    Json canton_limits;
    Json year_limits;
  };
  // canton_limits gives the week count of each canton for the requested year, and year_limits
  // gives the count of each year for the requested canton. Vaud's 38 weeks in 2027 appear in both.
  const Case cases[] = {
      {"?canton=vd&year=2026&week=1", {{"vd", 39}, {"fr", 39}}, {{"2026", 39}, {"2027", 38}}},
      {"?canton=vd&year=2027&week=1", {{"vd", 38}, {"fr", 39}}, {{"2026", 39}, {"2027", 38}}},
      {"?canton=fr&year=2026&week=1", {{"vd", 39}, {"fr", 39}}, {{"2026", 39}, {"2027", 39}}},
      {"?canton=fr&year=2027&week=1", {{"vd", 38}, {"fr", 39}}, {{"2026", 39}, {"2027", 39}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Json f = fields(c.query);
    EXPECT_EQ(f["canton_limits"], c.canton_limits);
    EXPECT_EQ(f["year_limits"], c.year_limits);
  }
}

TEST_F(PlannerPageTest, ClosedDaysAreShownAcrossTheDay) {
  const http::Response response = page("?canton=fr&year=2026&week=1");
  ASSERT_EQ(response.status, 200);
  const Json f = page_fields(response);
  // In Fribourg's first school week, Monday to Wednesday fall before school starts, and a day that
  // is open has an empty closure.
  EXPECT_EQ(f["closures"], Json({{"monday", "Avant la rentrée"},
                                 {"tuesday", "Avant la rentrée"},
                                 {"wednesday", "Avant la rentrée"},
                                 {"thursday", ""},
                                 {"friday", ""}}));
  // One tall cell per closed day, spanning the six periods, and the open days' slots.
  std::size_t spans = 0;
  for (auto at = response.body.find("rowspan=\"6\" class=\"span-cell closed\"");
       at != std::string::npos;
       at = response.body.find("rowspan=\"6\" class=\"span-cell closed\"", at + 1)) {
    ++spans;
  }
  // Three closed days give three spans of six rows each, one row per default period.
  EXPECT_EQ(spans, 3u);
  EXPECT_NE(response.body.find("<span class=\"span-text\">Avant la rentrée</span>"),
            std::string::npos);
  EXPECT_NE(response.body.find("data-day=\"thursday\" data-period=\"6\""), std::string::npos);
  // An open day keeps its per-period slots, and a closed day has none.
  EXPECT_EQ(response.body.find("data-day=\"monday\" data-period=\"1\""), std::string::npos);

  EXPECT_EQ(fields("?canton=vd&year=2026&week=6")["closures"]["monday"], "Lundi du Jeûne");
}

TEST_F(PlannerPageTest, LessonsFillTheGridAndTheListToPlace) {
  // Week 5 of Vaud 2026 begins on 2026-09-14.
  put("fractions.yaml", lesson({{"title", "Les fractions"},
                                {"subject", "Mathématiques"},
                                {"sequence", "Fractions"},
                                {"lesson_number", "1"},
                                {"week_number", "5"},
                                {"planning_day", "tuesday"},
                                {"planning_period", "2"}}));
  // A second lesson in the same slot as "fractions" with no sequence. Its integer planning_period
  // is placed like the string form, and its title carries markup that must come out escaped.
  put("poesie.yaml", lesson({{"title", "Poésie <b>d’automne</b>"},
                             {"subject", "Français"},
                             {"week_number", "5"},
                             {"planning_day", "tuesday"},
                             {"planning_period", 2}}));
  // Period 5 is the first afternoon period with the default 4 morning periods, and Wednesday
  // afternoon is off, so this lesson cannot be placed.
  put("volcans.yaml", lesson({{"title", "Les volcans"},
                              {"subject", "Géographie"},
                              {"week_number", "5"},
                              {"planning_day", "wednesday"},
                              {"planning_period", "5"}}));
  put("sans-jour.yaml", lesson({{"title", "Chant"}, {"subject", "Musique"}, {"week_number", "5"}}));
  put("autre-semaine.yaml", lesson({{"title", "Plus tard"},
                                    {"week_number", "6"},
                                    {"planning_day", "monday"},
                                    {"planning_period", "1"}}));
  // A YAML file that does not parse. It appears as a warning named by its slug instead of failing
  // the page.
  put_bytes("casse.yaml", "general: [pas, une, fiche\n");

  const http::Response response = page("?canton=vd&year=2026&week=5");
  ASSERT_EQ(response.status, 200);
  const Json f = page_fields(response);
  // Both lessons share Tuesday, period 2, and "fractions" is listed first.
  EXPECT_EQ(cell(f, "tuesday", 2), (std::vector<std::string>{"fractions", "poesie"}));
  std::map<std::string, std::string> reasons;
  for (const Json& item : f["unplaced"]) reasons[item["slug"]] = item["reason"];
  EXPECT_EQ(reasons,
            (std::map<std::string, std::string>{{"volcans", "Mercredi après-midi désactivé"},
                                                {"sans-jour", "Jour ou période à préciser"}}));
  EXPECT_EQ(f["warnings"], Json({"Fiche illisible : casse"}));

  // The cards: linked to their editor, labelled by subject as well as by colour.
  EXPECT_NE(response.body.find("class=\"lesson-card domain-maths\" href=\"/lesson/fractions\""),
            std::string::npos);
  EXPECT_NE(response.body.find("<span class=\"card-subject\">Français</span>"), std::string::npos);
  EXPECT_NE(response.body.find("<span class=\"card-number\">Leçon 1</span>"), std::string::npos);
  EXPECT_NE(response.body.find("Poésie &lt;b&gt;d’automne&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(response.body.find("<b>d’automne"), std::string::npos);
  EXPECT_NE(response.body.find("À placer cette semaine"), std::string::npos);
  EXPECT_NE(response.body.find("Fiche illisible : casse"), std::string::npos);
  // A lesson of another week is neither placed nor listed.
  EXPECT_EQ(response.body.find("Plus tard"), std::string::npos);

  // Every cell is named by day, date and period; every card carries its Actions button, the
  // revision that a move sends back, and its title before its subject.
  EXPECT_NE(response.body.find("aria-label=\"Mardi 15.09, période 3\""), std::string::npos);
  const auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (auto at = response.body.find(needle); at != std::string::npos;
         at = response.body.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  // Four cards: two placed and two to place. Each one has an Actions button.
  EXPECT_EQ(count("class=\"card-actions\" aria-label=\"Actions\""), 4u);
  EXPECT_EQ(count("data-in-sequence"), 1u);  // only "fractions" belongs to a sequence
  // The card's revision is the SHA-256 of the file's bytes, the same value that move requests send
  // back.
  EXPECT_NE(response.body.find(
                "data-revision=\"" +
                crypto::sha256_hex(files::read_file(root_ / "lessons" / "fractions.yaml")) + "\""),
            std::string::npos);
  const auto title = response.body.find("<span class=\"card-title\">Les fractions</span>");
  const auto subject = response.body.find("<span class=\"card-subject\">Mathématiques</span>");
  ASSERT_NE(title, std::string::npos);
  EXPECT_LT(title, subject);
}

TEST_F(PlannerPageTest, LessonWithoutYearShowsInEitherYear) {
  put("cinq.yaml", lesson({{"title", "Semaine cinq"},
                           {"week_number", "5"},
                           {"planning_day", "tuesday"},
                           {"planning_period", "1"}}));
  // A lesson with no planning_year appears in week 5 of both years and of both cantons.
  for (const char* query : {"?canton=vd&year=2026&week=5", "?canton=vd&year=2027&week=5",
                            "?canton=fr&year=2027&week=5"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(cell(fields(query), "tuesday", 1), std::vector<std::string>{"cinq"});
  }
  // It is absent from week 4, so placement matches the week number exactly.
  EXPECT_TRUE(cell(fields("?canton=vd&year=2026&week=4"), "tuesday", 1).empty());
}

TEST_F(PlannerPageTest, UnknownYearOfALessonIsAWarningOnEveryWeek) {
  // A planning_year without a calendar becomes a warning prefixed with the sequence name. The
  // lesson is not listed as one to place.
  put("futur.yaml", lesson({{"title", "Futur"},
                            {"sequence", "Lointain"},
                            {"week_number", "3"},
                            {"planning_year", 2030}}));
  const std::string expected = std::string("Lointain : ") + kNoCalendar;
  for (const char* query :
       {"?year=2026&week=1", "?year=2026&week=3", "?canton=fr&year=2027&week=20"}) {
    SCOPED_TRACE(query);
    const Json f = fields(query);
    EXPECT_EQ(f["warnings"], Json({expected}));
    EXPECT_TRUE(f["unplaced"].empty());
  }
}

TEST_F(PlannerPageTest, SavedSettingsShapeEveryLaterPage) {
  const http::Response saved = save_settings(
      {{"morning", 5}, {"afternoon", 3}, {"wednesday_afternoon", true}, {"canton", "fr"}});
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.json(), Json({{"ok", true}}));
  EXPECT_EQ(support::read_file(settings_file()),
            "{\n  \"morning\": 5,\n  \"afternoon\": 3,\n  \"wednesday_afternoon\": true,\n"
            "  \"canton\": \"fr\"\n}");
  // Only the owner may read or write the stored settings file.
  EXPECT_EQ(fs::status(settings_file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const http::Response opened = page("?year=2026&week=2");
  const Json f = page_fields(opened);
  // With no canton in the query, the saved canton is used.
  EXPECT_EQ(f["canton"], "fr");
  // 5 days × (5 + 3) periods = 40 cells.
  EXPECT_EQ(f["cells"].size(), 40u);
  EXPECT_EQ(opened.body.find("span-cell off"), std::string::npos);
  // Wednesday afternoon is taught, so Wednesday has slots up to period 8 and no "off" span.
  EXPECT_NE(opened.body.find("data-day=\"wednesday\" data-period=\"8\""), std::string::npos);

  // Another canton asked for: its calendar, the saved grid.
  const Json vaud = fields("?canton=vd&year=2026&week=2");
  EXPECT_EQ(vaud["canton"], "vd");
  EXPECT_EQ(vaud["settings"]["morning"], 5);
  EXPECT_EQ(vaud["settings"]["wednesday_afternoon"], true);
  EXPECT_EQ(vaud["cells"].size(), 40u);
  // The school's own days belong to the canton of the settings: the dialog names it.
  EXPECT_NE(
      page("?canton=vd&year=2026&week=2").body.find("<span id=\"closures-canton\">Fribourg</span>"),
      std::string::npos);
}

TEST_F(PlannerPageTest, UntaughtWednesdayAfternoonIsOneCell) {
  // With the default 4 + 2 grid, Wednesday's two afternoon periods form one "off" cell spanning
  // two rows, while period 4 stays an ordinary slot.
  const http::Response response = page("?canton=vd&year=2026&week=2");
  EXPECT_NE(response.body.find("rowspan=\"2\" class=\"span-cell off\" data-day=\"wednesday\""),
            std::string::npos);
  EXPECT_EQ(response.body.find("data-day=\"wednesday\" data-period=\"5\""), std::string::npos);
  EXPECT_NE(response.body.find("data-day=\"wednesday\" data-period=\"4\""), std::string::npos);
}

TEST_F(PlannerPageTest, OnlyTheFourSettingsAreStored) {
  // The unknown "extra" key is dropped. Without a canton in the body, the stored file carries
  // "vd", exactly as kDefaultFile.
  const http::Response response = save_settings(
      {{"morning", 4}, {"afternoon", 2}, {"wednesday_afternoon", false}, {"extra", "x"}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.json(), Json({{"ok", true}}));
  EXPECT_EQ(support::read_file(settings_file()), kDefaultFile);
}

TEST_F(PlannerPageTest, InvalidSettingsAreRefusedAndNothingIsWritten) {
  // A stored file that differs from the defaults, so any overwrite by a refused save would show.
  support::write_file(settings_file(),
                      "{\"morning\": 3, \"afternoon\": 3, "
                      "\"wednesday_afternoon\": true}");
  const std::string before = support::read_file(settings_file());
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    const char* message;
  };
  // Without an application/json content type, even valid JSON is refused. 4.0 is refused as not an
  // integer. At least one period per day is required, the Wednesday setting must be a JSON
  // boolean, and a canton without a calendar is refused.
  const Case cases[] = {
      {"not JSON", "morning=4", "application/json", "Réglages invalides."},
      {"array", "[4, 2, false, \"vd\"]", "application/json", "Réglages invalides."},
      {"empty", "", "application/json", "Réglages invalides."},
      {"not declared as JSON", R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false})",
       "text/plain", "Réglages invalides."},
      {"no content type", R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false})", "",
       "Réglages invalides."},
      {"too many periods", R"({"morning": 11, "afternoon": 2})", "application/json",
       "Indiquez entre 0 et 10 périodes par demi-journée."},
      {"fraction", R"({"morning": 4.0, "afternoon": 2, "wednesday_afternoon": false})",
       "application/json", "Indiquez entre 0 et 10 périodes par demi-journée."},
      {"no period", R"({"morning": 0, "afternoon": 0, "wednesday_afternoon": false})",
       "application/json", "Prévoyez au moins une période dans la journée."},
      {"wednesday as text", R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": "false"})",
       "application/json", "Réglage du mercredi invalide."},
      {"unknown canton",
       R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false, "canton": "ge"})",
       "application/json", "Canton invalide."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::Response response = client_->post("/api/planner/settings", c.body, c.content_type);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.json(), Json({{"ok", false}, {"error", c.message}}));
  }
  EXPECT_EQ(support::read_file(settings_file()), before);
  // A refused save leaves no temporary file behind in the data root.
  EXPECT_TRUE(tmp_files(root_).empty());
}

TEST_F(PlannerPageTest, SettingsThatCannotBeWrittenLeaveTheOldFile) {
  const Json valid = {{"morning", 5}, {"afternoon", 1}, {"wednesday_afternoon", true}};

  // The disk is full: the temporary file is created, writing to it fails.
  {
    support::write_file(settings_file(), kDefaultFile);
    // A size limit of 8 bytes lets the temporary file be created but not filled. SIGXFSZ is
    // ignored so the write fails instead of killing the test process.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const http::Response response = save_settings(valid);
    // Both are restored straight after the call, before any check, so a failing expectation cannot
    // leave the limit in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.json(), Json({{"ok", false}, {"error", kSaveFailed}}));
    EXPECT_EQ(support::read_file(settings_file()), kDefaultFile);
    EXPECT_TRUE(tmp_files(root_).empty());
  }

  // The name is taken by a folder: the rename fails.
  {
    // A directory under the settings file's name makes the final rename fail. Its content must
    // survive, and the temporary file must be removed.
    fs::remove(settings_file());
    fs::create_directory(settings_file());
    support::write_file(settings_file() / "garder.txt", "x");
    const http::Response response = save_settings(valid);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.json(), Json({{"ok", false}, {"error", kSaveFailed}}));
    EXPECT_EQ(support::read_file(settings_file() / "garder.txt"), "x");
    EXPECT_TRUE(tmp_files(root_).empty());
  }

  // The data root is gone (an unplugged disk): nothing can be created.
  {
    support::TempDir elsewhere;
    const fs::path gone = elsewhere / "debranche";
    // Points the app at a path that does not exist. The save must fail without creating it.
    app_->config().switch_root(gone);
    const http::Response response = save_settings(valid);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.json(), Json({{"ok", false}, {"error", kSaveFailed}}));
    EXPECT_FALSE(fs::exists(gone));
  }
}

TEST_F(PlannerPageTest, TodayIsMarkedOnlyInItsWeek) {
  // 16 December 2026 is the Wednesday of a Vaud school week.
  const calendar::Date today = date(2026, 12, 16);
  today_ = today;
  // The week number comes from the calendar, so the query is for the week that holds today.
  const auto week = calendar::school_calendar("vd", 2026)->week_at(today);
  const http::Response current = page("?canton=vd&year=2026&week=" + std::to_string(week));
  // Only the week holding today marks its day and the "today" link as current.
  EXPECT_NE(current.body.find("data-day=\"wednesday\" aria-current=\"date\""), std::string::npos);
  EXPECT_NE(
      current.body.find("id=\"today-link\" href=\"/semainier?canton=vd\" aria-current=\"date\""),
      std::string::npos);
  const http::Response other = page("?canton=vd&year=2026&week=1");
  EXPECT_EQ(other.body.find("data-day=\"wednesday\" aria-current=\"date\""), std::string::npos);
  // In another week the link is still there, but it is not marked current.
  EXPECT_NE(other.body.find("id=\"today-link\" href=\"/semainier?canton=vd\">"), std::string::npos);

  // Outside the calendars, "Cette semaine" would lead nowhere: it is not offered.
  today_ = date(2029, 3, 1);
  EXPECT_EQ(page("?canton=vd&year=2026&week=1").body.find("id=\"today-link\""), std::string::npos);
}

}  // namespace
}  // namespace velumo::web
