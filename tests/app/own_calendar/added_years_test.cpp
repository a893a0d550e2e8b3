/*
 * Tests the reading of school years added by hand from JSON and the Calendars set that combines
 * the years Velumo carries with added years and a school's own closures. added_year_from_json
 * checks a body and throws InvalidInput with a French message for the first fault found;
 * added_year_json writes a year back, and calendar_of turns it into a SchoolCalendar. Calendars
 * answers calendar(canton, year) and years(canton), and its error lists the years a canton has.
 * school_closures_from_json reads a list of a school's own closures for one canton.
 */
#include "app/own_calendar/added_years.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/common/errors.h"
#include "app/own_calendar/calendars.h"

namespace velumo::own_calendar {
namespace {

using Json = nlohmann::ordered_json;

// Vaud 2028–2029 as the canton would publish it: 38 school weeks.
Json vaud_2028() {
  // A valid body that each refusal case changes in one place; its dates lie outside the carried
  // years 2026 and 2027.
  return Json::parse(R"({
    "canton": "vd", "year": 2028, "start": "2028-08-21", "end": "2029-06-29",
    "closures": [
      {"first": "2028-09-18", "last": "2028-09-18", "name": "Lundi du Jeûne"},
      {"first": "2028-10-14", "last": "2028-10-29", "name": "Vacances d’automne"},
      {"first": "2028-12-23", "last": "2029-01-07", "name": "Vacances d’hiver"},
      {"first": "2029-02-10", "last": "2029-02-18", "name": "Relâches"},
      {"first": "2029-03-30", "last": "2029-04-15", "name": "Vacances de Pâques"},
      {"first": "2029-05-10", "last": "2029-05-13", "name": "Pont de l’Ascension"},
      {"first": "2029-05-21", "last": "2029-05-21", "name": "Lundi de Pentecôte"}
    ]})");
}

// Dereferences the parse result without checking, so it may only be given valid ISO dates.
calendar::Date D(const char* iso) { return *calendar::parse_iso_date(iso); }

// Returns the message of the InvalidInput thrown, or "<accepted>" when the body passes, so a
// passing body fails the comparison with a readable value.
std::string refusal(const Json& body) {
  try {
    added_year_from_json(body);
  } catch (const InvalidInput& e) {
    return e.what();
  }
  return "<accepted>";
}

TEST(AddedYearTest, ChecksRefuseEachFaultWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string message;
  };
  // Each case changes one thing in a fresh copy of the valid body and expects the exact message;
  // closure indexes count from 0, while the message numbers them from 1.
  const std::vector<Case> cases = {
      {"unknown canton", [](Json& b) { b["canton"] = "ge"; },
       "Canton invalide : choisissez Vaud ou Fribourg."},
      {"year not a number", [](Json& b) { b["year"] = "deux mille"; },
       "Année scolaire illisible : l’année où elle commence est attendue (2028)."},
      {"year carried by Velumo", [](Json& b) { b["year"] = 2027; },
       "L’année scolaire 2027–2028 de Vaud est fournie par Velumo : elle ne peut pas être "
       "remplacée."},
      {"start not a date", [](Json& b) { b["start"] = "2028-02-30"; },
       "Premier jour d’école : « 2028-02-30 » n’est pas une date (AAAA-MM-JJ attendu)."},
      {"end missing", [](Json& b) { b.erase("end"); },
       "Dernier jour d’école : une date est attendue (AAAA-MM-JJ)."},
      {"end a Swiss date", [](Json& b) { b["end"] = "29.06.2029"; },
       "Dernier jour d’école : « 29.06.2029 » n’est pas une date (AAAA-MM-JJ attendu)."},
      {"first after last",
       [](Json& b) {
         b["start"] = "2029-08-20";
         b["end"] = "2029-06-29";
       },
       "Le premier jour d’école (20.08.2029) vient après le dernier (29.06.2029)."},
      {"start in another year", [](Json& b) { b["start"] = "2027-08-23"; },
       "Le premier jour d’école de 2028–2029 doit tomber en 2028."},
      {"end in another year", [](Json& b) { b["end"] = "2030-06-28"; },
       "Le dernier jour d’école de 2028–2029 doit tomber en 2029."},
      {"start on a Saturday", [](Json& b) { b["start"] = "2028-08-19"; },
       "Le premier jour d’école (samedi 19.08.2028) n’est pas un jour de semaine."},
      {"closure without a name", [](Json& b) { b["closures"][2]["name"] = "  "; },
       "Fermeture n° 3 : un nom est attendu."},
      {"closure date not a date", [](Json& b) { b["closures"][3]["last"] = "2029-02-31"; },
       "« Relâches », dernier jour : « 2029-02-31 » n’est pas une date (AAAA-MM-JJ attendu)."},
      {"closure first after last", [](Json& b) { b["closures"][3]["first"] = "2029-02-19"; },
       "« Relâches » : le premier jour (19.02.2029) vient après le dernier (18.02.2029)."},
      {"closure outside the year", [](Json& b) { b["closures"][6]["last"] = "2029-07-02"; },
       "« Lundi de Pentecôte » (21.05.2029 – 02.07.2029) sort de l’année scolaire (21.08.2028 – "
       "29.06.2029)."},
      {"closures overlapping", [](Json& b) { b["closures"][4]["first"] = "2029-02-18"; },
       "« Relâches » (10.02.2029 – 18.02.2029) et « Vacances de Pâques » (18.02.2029 – "
       "15.04.2029) se chevauchent."},
      {"fewer than 36 weeks",
       [](Json& b) {
         // Ending on 2029-05-04 leaves 30 school weeks; the last two closures, which would now
         // fall after the end, are removed.
         b["end"] = "2029-05-04";
         b["closures"].erase(6);
         // Index 6 is erased before 5 so that 5 still names the Ascension bridge.
         b["closures"].erase(5);
       },
       "Seulement 30 semaines d’école en 2028–2029 : une année scolaire en compte au moins 36. "
       "Vérifiez les dates."},
      {"closures not a list", [](Json& b) { b["closures"] = "aucune"; },
       "Fermetures illisibles : une liste est attendue."},
  };
  for (const Case& c : cases) {
    Json body = vaud_2028();
    // Every case starts from a new copy, so one change never carries into the next case.
    c.change(body);
    EXPECT_EQ(refusal(body), c.message) << c.what;
  }
  // A body that is not an object is refused before any field is read.
  EXPECT_EQ(refusal(Json::array()), "Année scolaire illisible : un objet JSON est attendu.");
}

TEST(AddedYearTest, AcceptedYearKeepsItsDataAndOfficialNumbering) {
  const AddedYear year = added_year_from_json(vaud_2028());
  EXPECT_EQ(year.canton, "vd");
  EXPECT_EQ(year.year, 2028);
  ASSERT_EQ(year.closures.size(), 7u);
  EXPECT_EQ(year.closures[1].name, "Vacances d’automne");
  // Writing the year back gives the same JSON, with members in the same order, since ordered_json
  // compares order too.
  EXPECT_EQ(added_year_json(year), vaud_2028());  // the stored form reads back the same
  const calendar::SchoolCalendar cal = calendar_of(year);
  // The 38 weeks from the comment on vaud_2028 are counted by the calendar built from the year.
  EXPECT_EQ(cal.weeks().size(), 38u);
  EXPECT_EQ(cal.closure(D("2028-10-17")), "Vacances d’automne");
  EXPECT_EQ(cal.monday(8), D("2028-10-09"));
  // Week 1 starts Monday 2028-08-21, so week 8 is 2028-10-09; the autumn holidays cover the next
  // two weeks, and week 9 is 2028-10-30.
  EXPECT_EQ(cal.monday(9), D("2028-10-30"));  // numbers run on across the holidays

  // A year given as a form text, without closures, is a year too.
  Json typed = vaud_2028();
  // A year given as the text "2028" is accepted like the number.
  typed["year"] = "2028";
  typed.erase("closures");
  // Without a closures member the year is read with no closures.
  EXPECT_EQ(added_year_from_json(typed).closures.size(), 0u);
}

TEST(CalendarsTest, SchoolClosuresCloseDaysWithoutRenumberingWeeks) {
  // A camp closing a whole school week, and a course d'école on a single day.
  const std::vector<SchoolClosure> own = {
      {"vd", D("2026-09-07"), D("2026-09-11"), "Camp de ski"},
      {"vd", D("2027-06-15"), D("2027-06-15"), "Course d’école"},
      {"fr", D("2026-11-06"), D("2026-11-06"), "Journée pédagogique"},
      {"vd", D("2028-09-18"), D("2028-09-19"), "Journée sportive"},  // meets an official day
  };
  // Built from one added Vaud year and the school's own closures of both cantons.
  const Calendars calendars({added_year_from_json(vaud_2028())}, own);
  const auto official = calendar::school_calendar("vd", 2026);
  const auto vd = calendars.calendar("vd", 2026);
  // The ski camp closes a whole week, yet the weeks are the same as in the official calendar.
  EXPECT_EQ(vd->weeks(), official->weeks());
  EXPECT_EQ(vd->closure(D("2026-09-09")), "Camp de ski");
  EXPECT_EQ(vd->closure(D("2027-06-15")), "Course d’école");
  // The test expects a Saturday to be named "Week-end" by closure.
  EXPECT_EQ(vd->closure(D("2026-09-12")), "Week-end");
  EXPECT_EQ(vd->closure(D("2026-10-12")), "Vacances d’automne");
  EXPECT_EQ(vd->closure(D("2026-11-06")), "");  // Fribourg's day stays in Fribourg
  EXPECT_EQ(calendars.calendar("fr", 2026)->closure(D("2026-11-06")), "Journée pédagogique");
  // The official name wins where both close the day.
  const auto added = calendars.calendar("vd", 2028);
  // On 2028-09-18 both the official Lundi du Jeûne and the own Journée sportive apply, and the
  // official name is returned; the next day only the own closure applies.
  EXPECT_EQ(added->closure(D("2028-09-18")), "Lundi du Jeûne");
  EXPECT_EQ(added->closure(D("2028-09-19")), "Journée sportive");
  EXPECT_EQ(added->weeks().size(), 38u);

  // Years are listed by the year they start in, carried ones first and the added 2028 for Vaud
  // only.
  EXPECT_EQ(calendars.years("vd"), (std::vector<int>{2026, 2027, 2028}));
  EXPECT_EQ(calendars.years("fr"), (std::vector<int>{2026, 2027}));
  // Without closures of its own a carried calendar is the shared one.
  EXPECT_EQ(calendars.calendar("fr", 2027).get(), calendar::school_calendar("fr", 2027).get());
  // A try block rather than EXPECT_THROW, so the message can be checked as well.
  try {
    calendars.calendar("fr", 2028);
    ADD_FAILURE() << "fr 2028 is neither carried nor added";
  } catch (const InvalidInput& e) {
    EXPECT_EQ(std::string(e.what()),
              "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.");
  }
}

TEST(CalendarsTest, CarriedYearIsNeverReplacedByAnAddedOne) {
  AddedYear fake = added_year_from_json(vaud_2028());
  // 2027 is a year Velumo carries; the added year keeps its own start of 2027-09-06.
  fake.year = 2027;  // as if another computer had written it by hand
  fake.start = D("2027-09-06");
  const Calendars calendars({fake}, {});
  // The carried start 2027-08-23 wins, and 2027 appears only once in the list.
  EXPECT_EQ(calendars.calendar("vd", 2027)->start(), D("2027-08-23"));
  EXPECT_EQ(calendars.years("vd"), (std::vector<int>{2026, 2027}));
}

TEST(CalendarsTest, MissingYearNamesTheYearsTheCantonHas) {
  const AddedYear vd_2028 = added_year_from_json(vaud_2028());
  Json later = vaud_2028();
  later["start"] = "2029-08-20";
  later["end"] = "2030-06-28";
  later["year"] = 2029;
  later["closures"] = Json::array();
  const AddedYear vd_2029 = added_year_from_json(later);
  const std::string builtin =
      "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.";
  struct Case {
    std::vector<AddedYear> added;
    std::string canton;
    // A long long so a year outside any range of int can be asked for.
    long long year;
    std::string message;
  };
  // The message lists the years of the asked canton only: a Vaud year is not offered for Fribourg,
  // an unknown canton gets the carried years, and added years appear in order even when given out
  // of order.
  const std::vector<Case> cases = {
      {{}, "vd", 2030, builtin},
      {{vd_2028}, "fr", 2028, builtin},  // the added year is Vaud's
      {{vd_2028}, "ge", 2026, builtin},
      {{vd_2028},
       "vd",
       2030,
       "Calendrier non disponible : années scolaires 2026–2027, 2027–2028 et 2028–2029 "
       "uniquement."},
      {{vd_2029, vd_2028},
       "vd",
       2025,
       "Calendrier non disponible : années scolaires 2026–2027, 2027–2028, 2028–2029 et "
       "2029–2030 uniquement."},
  };
  for (const Case& c : cases) {
    const Calendars calendars(c.added, {});
    try {
      calendars.calendar(c.canton, c.year);
      ADD_FAILURE() << c.canton << " " << c.year;
    } catch (const InvalidInput& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.canton << " " << c.year;
    }
  }
}

TEST(SchoolClosuresTest, ReadsAndRefuses) {
  const auto closures = school_closures_from_json(
      "fr", Json::parse(R"([{"first": "2027-06-10", "last": "2027-06-11", "name": " Camp "},
                            {"first": "2027-05-03", "name": "Course d’école"}])"));
  ASSERT_EQ(closures.size(), 2u);
  // Spaces around the name are trimmed.
  EXPECT_EQ(closures[0], (SchoolClosure{"fr", D("2027-06-10"), D("2027-06-11"), "Camp"}));
  // A closure without "last" covers its first day only.
  EXPECT_EQ(closures[1].last, D("2027-05-03"));  // one day: the last is the first

  const std::vector<std::pair<Json, std::string>> refused = {
      {Json::parse(R"([{"first": "2027-06-10", "last": "2027-06-01", "name": "Camp"}])"),
       "« Camp » : le premier jour (10.06.2027) vient après le dernier (01.06.2027)."},
      {Json::parse(R"([{"first": "10.06.2027", "name": "Camp"}])"),
       "« Camp », premier jour : « 10.06.2027 » n’est pas une date (AAAA-MM-JJ attendu)."},
      {Json::parse(R"([{"first": "2027-06-10"}])"), "Fermeture n° 1 : un nom est attendu."},
      {Json::parse(R"({"first": "2027-06-10"})"),
       "Fermetures illisibles : une liste est attendue."},
  };
  for (const auto& [closures_json, message] : refused) {
    try {
      school_closures_from_json("fr", closures_json);
      ADD_FAILURE() << closures_json.dump();
    } catch (const InvalidInput& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // A canton other than Vaud or Fribourg is refused even for an empty list.
  EXPECT_THROW(school_closures_from_json("ge", Json::array()), InvalidInput);
}

}  // namespace
}  // namespace velumo::own_calendar
