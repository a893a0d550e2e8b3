// The year page and the calendar file endpoints through the in-process client: what the page
// shows of a few lessons, its refusals, and where the .ics file goes.

#include "app/web/year_page.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"

namespace velumo::web::testing {
namespace {

namespace fs = std::filesystem;

// Asking for JSON makes an export endpoint store the file and answer its name, instead of sending
// the file itself.
const http::Headers kAcceptJson{{"Accept", "application/json"}};

class YearPageTest : public AppTest {
 protected:
  // Four lessons: two Fractions lessons of mathematics, the second without a week; a dictation
  // whose title holds angle brackets to check escaping; and a geography lesson planned on Monday
  // of week 6, the day the page names Lundi du Jeûne.
  void SetUp() override {
    AppTest::SetUp();
    put("f1.yaml", lesson({{"title", "Fractions 1"},
                           {"sequence", "Fractions"},
                           {"lesson_number", "1"},
                           {"week_number", "8"},
                           {"subject", "Mathématiques"},
                           {"planning_day", "tuesday"},
                           {"planning_period", "2"}}));
    put("f2.yaml", lesson({{"title", "Fractions 2"},
                           {"sequence", "Fractions"},
                           {"lesson_number", "2"},
                           {"subject", "Mathématiques"}}));
    put("dictee.yaml", lesson({{"title", "Dictée <1>"},
                               {"sequence", "Dictées"},
                               {"lesson_number", "1"},
                               {"week_number", "3"},
                               {"subject", "Français"},
                               {"planning_day", "monday"},
                               {"planning_period", "1"}}));
    put("jeune.yaml", lesson({{"title", "Carte du canton"},
                              {"sequence", "Cartes"},
                              {"lesson_number", "1"},
                              {"week_number", "6"},
                              {"subject", "Géographie"},
                              {"planning_day", "monday"},
                              {"planning_period", "1"}}));
  }
  // Names in root_/exports, sorted so comparisons do not depend on directory order; empty while
  // the folder does not exist.
  std::vector<std::string> exported() const {
    std::vector<std::string> names;
    const fs::path folder = root_ / "exports";
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(YearPageTest, ShowsWeeksBandsSubjectsAndSequenceBlocks) {
  // Vaud, school year starting in 2026.
  const http::Response page = client_->get("/annee?canton=vd&year=2026");
  ASSERT_EQ(page.status, 200) << page.body;
  const std::string& html = page.body;
  for (const char* expected : {
           "<h1 id=\"year-heading\">Programme annuel</h1>",
           "Vaud · 2026–2027",
           "S6 · 21.09–25.09",
           "Lundi 21.09 : Lundi du Jeûne",
           "colspan=\"2\">Vacances d’automne</td>",
           "aria-label=\"Fractions, Mathématiques, semaines 8 à 9\"",
           "Fractions · L1",
           "href=\"/lesson/f2\"",
           "aria-label=\"L1 : Dictée &lt;1&gt;\"",
           "<a href=\"/annee\">Année</a>",
           "data-lesson-one-week=\"8\"",
           // The lesson on the Jeûne Monday is left to check and opens no column.
           "Carte du canton</a> · Semaine du 21.09.2026 · Lundi du Jeûne",
       }) {
    EXPECT_NE(html.find(expected), std::string::npos) << expected;
  }
  // Geography has no column because its only lesson falls on the holiday Monday.
  EXPECT_EQ(html.find(">Géographie</th>"), std::string::npos);
  // Languages before mathematics, as on the home page.
  EXPECT_LT(html.find(">Français</th>"), html.find(">Mathématiques</th>"));
  // The block stops before the holidays and starts again after them; a drag of either part
  // is measured from the week where that part begins.
  EXPECT_NE(html.find("Fractions (suite)"), std::string::npos);
  // Both parts of the block carry the same data-sequence; the second search starts one past the
  // first hit.
  const std::size_t first_part = html.find("data-sequence=\"Fractions\"");
  const std::size_t second_part = html.find("data-sequence=\"Fractions\"", first_part + 1);
  ASSERT_NE(second_part, std::string::npos);
  // 19 is the length of data-first-week="8": 15 characters of name, the =" pair, the digit and the
  // closing quote.
  EXPECT_EQ(html.substr(html.find("data-first-week", first_part), 19), "data-first-week=\"8\"");
  EXPECT_EQ(html.substr(html.find("data-first-week", second_part), 19), "data-first-week=\"9\"");

  // Without arguments: the saved canton and today's school year, like the planner.
  today_ = *calendar::parse_iso_date("2027-03-01");
  // The app is rebuilt so it reads the new today_, which still falls in the 2026–2027 school year.
  restart(environment());
  EXPECT_NE(client_->get("/annee").body.find("Vaud · 2026–2027"), std::string::npos);
}

TEST_F(YearPageTest, RefusedArgumentsGiveTheErrorPage) {
  // Each target answers 400 with the message in an HTML page that links to the year page for 2027;
  // canton ge gets the same message as an unavailable year.
  for (const auto& [target, message] : std::vector<std::pair<std::string, std::string>>{
           {"/annee?year=2030",
            "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement."},
           {"/annee?year=deux", "Année scolaire illisible : un nombre entier est attendu."},
           {"/annee?canton=ge&year=2026",
            "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement."},
       }) {
    SCOPED_TRACE(target);
    const http::Response page = client_->get(target);
    EXPECT_EQ(page.status, 400);
    EXPECT_NE(page.body.find(message), std::string::npos);
    EXPECT_NE(page.body.find("href=\"/annee?year=2027\""), std::string::npos);
  }
  // A week in the address means nothing here and is never refused.
  EXPECT_EQ(client_->get("/annee?canton=vd&year=2026&week=99").status, 200);
}

TEST_F(YearPageTest, CalendarFilesAreStoredUniquelyAndTheAddressStoresNothing) {
  const Json body{{"canton", "vd"}, {"year", 2026}};
  // With the JSON Accept header the file is stored under exports and only its name comes back.
  const http::Response first = client_->post_json("/api/calendar.ics", body, kAcceptJson);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json(),
            (Json{{"ok", true}, {"filename", "semainier-vd-2026.ics"}, {"native", false}}));
  // The same request without that header answers the calendar itself and stores a second copy
  // under the next free name, with the -2 suffix.
  const http::Response second = client_->post_json("/api/calendar.ics", body);
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.header("Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_NE(second.header("Content-Disposition").find("semainier-vd-2026-2.ics"),
            std::string::npos);
  EXPECT_EQ(exported(),
            (std::vector<std::string>{"semainier-vd-2026-2.ics", "semainier-vd-2026.ics"}));

  // iCalendar lines end in CRLF. f2 appears in the calendar, while the lesson on the holiday
  // Monday does not.
  const std::string stored = files::read_file(root_ / "exports" / "semainier-vd-2026.ics");
  EXPECT_TRUE(stored.starts_with("BEGIN:VCALENDAR\r\n"));
  EXPECT_NE(stored.find("UID:lecon-f2-vd@velumo"), std::string::npos);
  EXPECT_EQ(stored.find("UID:lecon-jeune-vd@velumo"), std::string::npos);

  // Stored exports can be downloaded by name; another extension is not served, and the open
  // endpoint answers 404.
  const http::Response download = client_->get("/exports/semainier-vd-2026.ics");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, stored);
  EXPECT_EQ(client_->get("/exports/semainier-vd-2026.txt").status, 404);
  EXPECT_EQ(client_->post_json("/api/exports/semainier-vd-2026.ics/open", Json::object()).status,
            404);

  // The GET form answers a calendar for another canton and year without storing it, so the count
  // stays 2.
  const http::Response direct = client_->get("/api/calendar.ics?canton=fr&year=2027");
  ASSERT_EQ(direct.status, 200);
  EXPECT_NE(direct.body.find("Vacances de Noël"), std::string::npos);
  EXPECT_NE(direct.header("Content-Disposition").find("semainier-fr-2027.ics"), std::string::npos);
  EXPECT_EQ(exported().size(), 2u);

  // A refused year gives its message as JSON, and a year that is not a number is refused too;
  // neither stores a file.
  const http::Response refused = client_->get("/api/calendar.ics?canton=vd&year=2031");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["error"],
            "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.");
  EXPECT_EQ(client_->post_json("/api/calendar.ics", Json{{"year", "x"}}).status, 400);
  EXPECT_EQ(exported().size(), 2u);
}

TEST_F(YearPageTest, TheYearAsAPdfIsStoredAsTheOtherExports) {
  const Json body{{"canton", "vd"}, {"year", 2026}};
  // Same pattern as the calendar: a JSON request stores the PDF and answers its name, checked by
  // the %PDF- signature of the stored file.
  const http::Response stored = client_->post_json("/pdf/annee", body, kAcceptJson);
  ASSERT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.json()["filename"], "programme-annuel-vd-2026.pdf");
  EXPECT_TRUE(
      files::read_file(root_ / "exports" / "programme-annuel-vd-2026.pdf").starts_with("%PDF-"));
  // Without the JSON header the PDF itself comes back, and the second stored copy gets the -2
  // suffix.
  const http::Response download = client_->post_json("/pdf/annee", body);
  EXPECT_EQ(download.header("Content-Type"), "application/pdf");
  EXPECT_NE(download.header("Content-Disposition").find("programme-annuel-vd-2026-2.pdf"),
            std::string::npos);

  const http::Response refused =
      client_->post_json("/pdf/annee", Json{{"canton", "vd"}, {"year", 2040}}, kAcceptJson);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["error"],
            "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.");
  // The refused request stored nothing, so two files remain.
  EXPECT_EQ(exported().size(), 2u);
}

}  // namespace
}  // namespace velumo::web::testing
