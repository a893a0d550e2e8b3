// The school years and the school's own closures through the endpoints, and what the planner
// makes of them.

#include <gtest/gtest.h>

#include "lib/files/files.h"
#include "tests/app/web/lesson_api_fixture.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A year given as dates: a start, an end and named closures whose first and last days are both
// inclusive.
const Json kVaud2028 = Json::parse(R"({
  "canton": "vd", "year": 2028, "start": "2028-08-21", "end": "2029-06-29",
  "closures": [
    {"first": "2028-10-14", "last": "2028-10-29", "name": "Vacances d’automne"},
    {"first": "2028-12-23", "last": "2029-01-07", "name": "Vacances d’hiver"}
  ]})");

// The canton's file for 2028–2029 and 2029–2030, in the form the cantons publish.
const std::string kIcs =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Canton//FR\r\n"
    "BEGIN:VEVENT\r\nUID:1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20280701\r\n"
    "DTEND;VALUE=DATE:20280821\r\nSUMMARY:Vacances d’été\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:2\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20281014\r\n"
    "DTEND;VALUE=DATE:20281030\r\nSUMMARY:Vacances d’automne\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:3\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20290630\r\n"
    "DTEND;VALUE=DATE:20290820\r\nSUMMARY:Vacances d’été\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:4\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20300629\r\n"
    "DTEND;VALUE=DATE:20300819\r\nSUMMARY:Vacances d’été\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

class CalendarsApiTest : public testing::AppTest {
 protected:
  // EXPECT rather than ASSERT, so that a wrong status is reported and the caller still gets the
  // parsed body.
  Json get_calendars() const {
    const http::Response reply = client_->get("/api/calendars");
    EXPECT_EQ(reply.status, 200);
    return Json::parse(reply.body);
  }
  // Stores the added years; its absence after a preview or a refused post shows that nothing was
  // written.
  fs::path added_file() const { return root_ / "calendriers.json"; }
};

TEST_F(CalendarsApiTest, PreviewChecksAndShowsWeeksWithoutWriting) {
  const http::Response preview = post("/api/calendars/preview", kVaud2028);
  ASSERT_EQ(preview.status, 200) << preview.body;
  const Json body = Json::parse(preview.body);
  ASSERT_EQ(body["years"].size(), 1u);
  const Json& weeks = body["years"][0]["weeks"];
  // Mondays from 2028-08-21 to 2029-06-25 make 45 weeks; the closures cover 16 and 23 October and
  // 25 December and 1 January, which leaves 41.
  ASSERT_EQ(weeks.size(), 41u);
  EXPECT_EQ(weeks[0], (Json{{"number", 1}, {"monday", "2028-08-21"}}));
  // Weeks 1 to 8 run to 9 October; the autumn closure then skips two Mondays, so week 9 opens on
  // 30 October.
  EXPECT_EQ(weeks[8], (Json{{"number", 9}, {"monday", "2028-10-30"}}));
  EXPECT_FALSE(fs::exists(added_file()));

  struct Case {
    Json body;
    std::string message;
  };
  // A year that the application ships for Vaud cannot be replaced by an added one.
  Json carried = kVaud2028;
  carried["year"] = 2027;
  Json saturday = kVaud2028;
  // A Saturday, as the expected message states.
  saturday["start"] = "2028-08-19";
  const std::vector<Case> cases = {
      {carried,
       "L’année scolaire 2027–2028 de Vaud est fournie par Velumo : elle ne peut pas être "
       "remplacée."},
      {saturday, "Le premier jour d’école (samedi 19.08.2028) n’est pas un jour de semaine."},
      {{{"canton", "vd"}, {"ics", "pas un calendrier"}},
       "Fichier iCalendar illisible : choisissez le fichier « .ics » publié par le canton."},
      {{{"canton", "ge"}, {"ics", kIcs}}, "Canton invalide : choisissez Vaud ou Fribourg."},
  };
  for (const Case& c : cases) {
    // The preview and the save share their checks and messages, so each bad body goes to both.
    for (const char* target : {"/api/calendars/preview", "/api/calendars/years"}) {
      const http::Response reply = post(target, c.body);
      EXPECT_EQ(reply.status, 400) << target << " " << reply.body;
      EXPECT_EQ(Json::parse(reply.body), (Json{{"ok", false}, {"error", c.message}})) << target;
    }
  }
  EXPECT_FALSE(fs::exists(added_file()));
}

TEST_F(CalendarsApiTest, YearsFromTheCantonsFileAreStoredAndPlanned) {
  const Json before = get_calendars();
  // Before any addition, only the shipped years: vd and fr for 2026 and 2027.
  ASSERT_EQ(before["years"].size(), 4u);
  for (const Json& year : before["years"]) EXPECT_EQ(year["source"], "velumo");
  // Without the added year, the planner keeps its message.
  EXPECT_EQ(client_->get("/semainier?canton=vd&year=2028&week=1").status, 400);

  // The summer holidays bound the years: classes run from 21 August 2028, the exclusive DTEND, up
  // to the break that starts 30 June 2029, then from 20 August 2029 up to 29 June 2030, so two
  // years are added.
  const http::Response saved = post("/api/calendars/years", {{"canton", "vd"}, {"ics", kIcs}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(Json::parse(saved.body), (Json{{"ok", true}}));
  const Json after = get_calendars();
  std::vector<std::string> listed;
  for (const Json& year : after["years"]) {
    listed.push_back(year["canton"].get<std::string>() + std::to_string(year["year"].get<int>()) +
                     " " + year["source"].get<std::string>());
  }
  // Added years follow the shipped years of their canton and are labelled "ajouté".
  EXPECT_EQ(listed, (std::vector<std::string>{"vd2026 velumo", "vd2027 velumo", "vd2028 ajouté",
                                              "vd2029 ajouté", "fr2026 velumo", "fr2027 velumo"}));
  // Only the autumn holidays fall inside the year; DTEND 20281030 is exclusive, so the last day is
  // 2028-10-29.
  EXPECT_EQ(after["years"][2]["closures"],
            Json::parse(R"([{"first": "2028-10-14", "last": "2028-10-29",
                             "name": "Vacances d’automne"}])"));

  // The semainier offers and shows the added years.
  const http::Response page = client_->get("/semainier?canton=vd&year=2028&week=9");
  ASSERT_EQ(page.status, 200) << page.body.substr(0, 500);
  EXPECT_NE(page.body.find("2029–2030"), std::string::npos);
  // "30.10" is the Monday of week 9, after the autumn holidays.
  EXPECT_NE(page.body.find("30.10"), std::string::npos);
  // 2029–2030 came from the file as well, so its first week can be printed.
  const http::Response pdf = post("/pdf/planner", {{"canton", "vd"}, {"year", 2029}, {"week", 1}});
  EXPECT_EQ(pdf.status, 200) << pdf.body.substr(0, 300);
  // And so does the year page, with the added year's holidays as a band.
  const http::Response year = client_->get("/annee?canton=vd&year=2028");
  ASSERT_EQ(year.status, 200) << year.body.substr(0, 500);
  EXPECT_NE(year.body.find("Vacances d’automne"), std::string::npos);
}

TEST_F(CalendarsApiTest, SchoolClosuresAreKeptBySavingTheGridAndRefuseMoves) {
  // A closure with no last day is refused, and the settings file is still not created.
  const http::Response refused = post(
      "/api/calendars/closures",
      {{"canton", "vd"}, {"closures", Json::parse(R"([{"first": "2026-10-06", "name": ""}])")}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(fs::exists(root_ / "semainier.json"));

  ASSERT_EQ(
      post("/api/planner/settings",
           {{"morning", 5}, {"afternoon", 3}, {"wednesday_afternoon", true}, {"canton", "vd"}})
          .status,
      200);
  const http::Response saved = post(
      "/api/calendars/closures",
      {{"canton", "vd"}, {"closures", Json::parse(R"([{"first": "2026-10-06", "last": "2026-10-06",
                                          "name": "Course d’école"}])")}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // Saving the grid again keeps the closures.
  ASSERT_EQ(
      post("/api/planner/settings",
           {{"morning", 4}, {"afternoon", 2}, {"wednesday_afternoon", false}, {"canton", "vd"}})
          .status,
      200);
  // Exact bytes: the grid of the second save in its field order, then the kept closures, each on
  // one line in compact form.
  EXPECT_EQ(files::read_file(root_ / "semainier.json"),
            "{\n  \"morning\": 4,\n  \"afternoon\": 2,\n  \"wednesday_afternoon\": false,\n"
            "  \"canton\": \"vd\",\n  \"closures\": [\n"
            "    {\"canton\":\"vd\",\"first\":\"2026-10-06\",\"last\":\"2026-10-06\","
            "\"name\":\"Course d’école\"}\n  ]\n}");
  EXPECT_EQ(get_calendars()["closures"],
            Json::parse(R"([{"canton": "vd", "first": "2026-10-06", "last": "2026-10-06",
                             "name": "Course d’école"}])"));

  // The page greys the day with its name; a drop onto it is refused with that name.
  const http::Response page = client_->get("/semainier?canton=vd&year=2026&week=8");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Course d’école"), std::string::npos);
  // Closures belong to a canton: the Fribourg page of the same week does not show it.
  EXPECT_EQ(client_->get("/semainier?canton=fr&year=2026&week=8").body.find("Course d’école"),
            std::string::npos);
  EXPECT_NE(client_->get("/annee?canton=vd&year=2026").body.find("Course d’école"),
            std::string::npos);
  put("x.yaml", testing::lesson({{"title", "X"}}));
  // The Tuesday of week 8 in 2026 is 6 October, the closed day, so the move is refused with the
  // date and the closure's name.
  const http::Response move = post("/api/planner/move", {{"slug", "x"},
                                                         {"revision", "0"},
                                                         {"canton", "vd"},
                                                         {"year", 2026},
                                                         {"week", 8},
                                                         {"day", "tuesday"},
                                                         {"period", 1}});
  EXPECT_EQ(move.status, 400);
  EXPECT_EQ(Json::parse(move.body)["error"],
            "Mardi 06.10 : Course d’école, pas d’école ce jour-là.");
}

TEST_F(CalendarsApiTest, DamagedFilesAreNotSavedOver) {
  // Half synced from another computer: a save would keep only what it adds.
  const std::string years = R"({"years": [{"canton": "fr", "year": 2028, "start": "2028-)";
  const std::string settings = R"({"morning": 4, "closures": [{"canton": "fr", )";
  files::atomic_replace(added_file(), years);
  files::atomic_replace(root_ / "semainier.json", settings);
  struct Case {
    const char* target;
    Json body;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"/api/calendars/years", kVaud2028, "calendriers.json"},
      {"/api/calendars/closures",
       {{"canton", "vd"}, {"closures", Json::parse(R"([{"first": "2026-10-06", "last": "2026-10-06",
                                      "name": "Course d’école"}])")}},
       "semainier.json"},
  };
  // Each save names its unreadable file in the error; the checks after the loop show that both
  // files are still byte for byte what they held.
  for (const Case& c : cases) {
    const http::Response reply = post(c.target, c.body);
    EXPECT_EQ(reply.status, 400) << c.target << " " << reply.body;
    EXPECT_EQ(Json::parse(reply.body)["error"],
              std::string("Le fichier « ") + c.file +
                  " » du dossier de données est illisible (peut-être en cours de "
                  "synchronisation) : rien n’a été enregistré. Réessayez dans un moment ; s’il "
                  "reste illisible, réparez-le ou déplacez-le.");
  }
  EXPECT_EQ(files::read_file(added_file()), years);
  EXPECT_EQ(files::read_file(root_ / "semainier.json"), settings);
}

}  // namespace
}  // namespace velumo::web
