/*
 * Tests years_from_ics, which turns a canton's iCalendar file into school-year JSON bodies for
 * added_year_from_json. A school year runs from the day after one summer holiday to the day before
 * the next. Events between the two summers become closures, overlapping or touching ones merged
 * into one. Years Velumo already carries are dropped with a note in IcsYears::notes, and a file
 * giving no year throws InvalidInput.
 */
#include "app/own_calendar/ics.h"

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/own_calendar/added_years.h"

namespace velumo::own_calendar {
namespace {

using Json = nlohmann::ordered_json;

// Builds one VEVENT with CRLF line endings, the UID and a fixed DTSTAMP, followed by the given
// lines, each of which must end in CRLF.
std::string event(const std::string& uid, const std::string& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\n" + lines +
         "END:VEVENT\r\n";
}

// An all-day event: in iCalendar a DATE end is exclusive, so "after" is the day after the last day
// closed.
std::string all_day(const std::string& uid, const std::string& first, const std::string& after,
                    const std::string& summary) {
  return event(uid, "DTSTART;VALUE=DATE:" + first + "\r\nDTEND;VALUE=DATE:" + after +
                        "\r\nSUMMARY:" + summary + "\r\n");
}

// Wraps the events in a VCALENDAR with the header lines a canton's file would have.
std::string calendar_file(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Canton//Vacances scolaires//FR\r\n" + events +
         "END:VCALENDAR\r\n";
}

// Vaud frames its holidays from Saturday to Sunday; four summers give three school years.
const std::string kThreeYears = calendar_file(
    all_day("s28", "20280701", "20280821", "Vacances d’été") +
    // A folded line: the name continues on the next line after one space.
    event("a28",
          "DTSTART;VALUE=DATE:20281014\r\nDTEND;VALUE=DATE:20281030\r\nSUMMARY:Vacances d’au\r\n"
          " tomne\r\n") +
    // Events with a time count by their day in Swiss time: 08:00–17:00 in Zurich, and a day
    // given in UTC that starts at 23:00 the evening before and ends at midnight.
    event("p28",
          "DTSTART;TZID=Europe/Zurich:20281110T080000\r\n"
          "DTEND;TZID=Europe/Zurich:20281110T170000\r\nSUMMARY:Journée pédagogique\r\n") +
    event("i28", "DTSTART:20281207T230000Z\r\nDTEND:20281208T230000Z\r\nSUMMARY:Fête locale\r\n") +
    all_day("h28", "20281223", "20290108", "Vacances d’hiver") +
    all_day("n28", "20281225", "20281226", "Noël") +  // repeats a day of the winter holidays
    all_day("s29", "20290630", "20290820", "Vacances d’été") +
    all_day("j29", "20290917", "20290918", "Lundi du Jeûne") +
    all_day("s30", "20300629", "20300819", "Vacances d’été") +
    all_day("s31", "20310628", "20310818", "Vacances d’été"));

TEST(IcsTest, FileOfThreeYearsGivesThreeCheckedYears) {
  const IcsYears read = years_from_ics("vd", kThreeYears);
  EXPECT_TRUE(read.notes.empty());
  ASSERT_EQ(read.years.size(), 3u);
  const Json expected_first = Json::parse(R"({
    "canton": "vd", "year": 2028, "start": "2028-08-21", "end": "2029-06-29",
    "closures": [
      {"first": "2028-10-14", "last": "2028-10-29", "name": "Vacances d’automne"},
      {"first": "2028-11-10", "last": "2028-11-10", "name": "Journée pédagogique"},
      {"first": "2028-12-08", "last": "2028-12-08", "name": "Fête locale"},
      {"first": "2028-12-23", "last": "2029-01-07", "name": "Vacances d’hiver"}
    ]})");
  // Summer s28 ends on 20280821 exclusive and s29 starts on 20290630, giving 2028-08-21 to
  // 2029-06-29. The UTC event starting 2028-12-07 23:00Z falls on 2028-12-08 in Zurich time, and
  // Noël adds no closure since it lies inside the winter holidays.
  EXPECT_EQ(read.years[0], expected_first);
  EXPECT_EQ(read.years[1]["start"], "2029-08-20");
  EXPECT_EQ(read.years[1]["end"], "2030-06-28");
  // Only Lundi du Jeûne lies between the summers of 2029 and 2030.
  EXPECT_EQ(read.years[1]["closures"].size(), 1u);
  EXPECT_EQ(read.years[2]["year"], 2030);
  EXPECT_EQ(read.years[2]["start"], "2030-08-19");
  // The last year ends on the day before s31 starts on 2031-06-28.
  EXPECT_EQ(read.years[2]["end"], "2031-06-27");
  for (const Json& year : read.years) {
    // Every year read passes the same checks as a year typed by hand.
    EXPECT_NO_THROW(added_year_from_json(year)) << year.dump();
  }
}

TEST(IcsTest, CarriedYearsAreLeftOutWithANote) {
  const std::string file = calendar_file(all_day("s26", "20260704", "20260817", "Vacances d'été") +
                                         all_day("s27", "20270703", "20270823", "Vacances d'été") +
                                         all_day("s28", "20280701", "20280821", "Vacances d'été") +
                                         all_day("s29", "20290630", "20290820", "Vacances d'été"));
  // Four summers frame three years, and 2026 and 2027 are carried, so only 2028 remains.
  const IcsYears read = years_from_ics("vd", file);
  ASSERT_EQ(read.years.size(), 1u);
  EXPECT_EQ(read.years[0]["year"], 2028);
  EXPECT_EQ(read.notes,
            (std::vector<std::string>{
                "L’année scolaire 2026–2027 est déjà fournie par Velumo : le fichier ne la "
                "remplace pas.",
                "L’année scolaire 2027–2028 est déjà fournie par Velumo : le fichier ne la "
                "remplace pas."}));
}

TEST(IcsTest, OverlappingAndTouchingEventsMakeOneClosure) {
  const std::string file = calendar_file(
      all_day("s28", "20280701", "20280821", "Vacances d’été") +
      // Reaches past the end of the holidays it overlaps.
      all_day("p29", "20290330", "20290416", "Vacances de Pâques") +
      all_day("q29", "20290412", "20290421", "Semaine hors cadre") +
      all_day("l29", "20290402", "20290403", "Lundi de Pâques") +  // inside, adds nothing
      // The bridge day right after Ascension Thursday.
      all_day("a29", "20290510", "20290511", "Ascension") +
      all_day("b29", "20290511", "20290512", "Pont de l’Ascension") +
      // The same holidays twice, the second running one day longer.
      all_day("r29", "20290210", "20290219", "Relâches") +
      all_day("t29", "20290212", "20290220", "Relâches") +
      all_day("s29", "20290630", "20290820", "Vacances d’été"));
  const IcsYears read = years_from_ics("vd", file);
  ASSERT_EQ(read.years.size(), 1u);
  // Pâques (03-30 to 04-15) overlaps the next week (04-12 to 04-20), so they merge and join names
  // with " · ". Lundi de Pâques lies inside and adds no name. Ascension and its bridge touch on
  // consecutive days. The two Relâches merge to the longer end, 02-19, and keep one name.
  EXPECT_EQ(read.years[0]["closures"], Json::parse(R"([
      {"first": "2029-02-10", "last": "2029-02-19", "name": "Relâches"},
      {"first": "2029-03-30", "last": "2029-04-20",
       "name": "Vacances de Pâques · Semaine hors cadre"},
      {"first": "2029-05-10", "last": "2029-05-11", "name": "Ascension · Pont de l’Ascension"}
    ])"));
  EXPECT_NO_THROW(added_year_from_json(read.years[0]));
}

TEST(IcsTest, SummerIsTheWordEte) {
  // "été" counts only as a whole word, in any case; "Sommerferien" and "Summer" count too, while
  // "été" inside a longer word does not.
  const std::vector<std::pair<std::string, bool>> names = {
      {"Vacances d’été", true},
      {"Vacances d'été", true},
      {"Été 2028", true},
      {"VACANCES D’ÉTÉ", true},
      {"Fin de l’Été", true},
      {"été", true},
      {"Sommerferien", true},
      {"Summer holidays", true},
      {"Société de gymnastique", false},
      {"Comité des parents", false},
      {"Journée pédagogique", false},
      {"Étéocle", false},
  };
  for (const auto& [name, summer] : names) {
    // Two events of that name frame a school year when, and only when, they are summers.
    const std::string file = calendar_file(all_day("s28", "20280701", "20280821", name) +
                                           all_day("s29", "20290630", "20290820", name));
    // A name that is not a summer frames no year, so InvalidInput is the expected outcome for it.
    try {
      const IcsYears read = years_from_ics("vd", file);
      EXPECT_TRUE(summer) << name;
      ASSERT_EQ(read.years.size(), 1u) << name;
      EXPECT_EQ(read.years[0]["start"], "2028-08-21") << name;
    } catch (const InvalidInput&) {
      EXPECT_FALSE(summer) << name;
    }
  }
}

TEST(IcsTest, RefusesWhatGivesNoYear) {
  // Text that is not iCalendar, a file with only one summer, and a file whose only year is carried
  // are each refused with their own message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Fichier iCalendar illisible : choisissez le fichier « .ics » publié par le canton."},
      {"Vacances d’été 2028 : du 1er juillet au 20 août",
       "Fichier iCalendar illisible : choisissez le fichier « .ics » publié par le canton."},
      {calendar_file(all_day("s28", "20280701", "20280821", "Vacances d’été") +
                     all_day("a28", "20281014", "20281030", "Vacances d’automne")),
       "Aucune année scolaire dans ce fichier : il faut les vacances d’été avant et après "
       "l’année."},
      {calendar_file(all_day("s27", "20270703", "20270823", "Sommerferien") +
                     all_day("s28", "20280701", "20280821", "Sommerferien")),
       "L’année scolaire 2027–2028 est déjà fournie par Velumo : le fichier ne la remplace "
       "pas."},
  };
  for (const auto& [text, message] : cases) {
    try {
      years_from_ics("vd", text);
      ADD_FAILURE() << text;
    } catch (const InvalidInput& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
}  // namespace velumo::own_calendar
