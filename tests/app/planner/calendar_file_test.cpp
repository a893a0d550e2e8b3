// The iCalendar file of a planned year, read back with libical as a calendar application
// would: which events it holds, their all-day dates with exclusive ends, and UIDs that stay
// the same from one export to the next.

#include "app/planner/calendar_file.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <map>
#include <set>

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

Date D(std::string_view iso) { return *calendar::parse_iso_date(iso); }

Json lesson(std::string subject, std::string sequence, std::string number, std::string week,
            std::string day, std::string period) {
  Json general{{"title", sequence.empty() ? "Dictée" : sequence + " " + number},
               {"subject", std::move(subject)}};
  if (!sequence.empty()) general["sequence"] = sequence;
  if (!number.empty()) general["lesson_number"] = number;
  if (!week.empty()) general["week_number"] = week;
  if (!day.empty()) general["planning_day"] = day;
  if (!period.empty()) general["planning_period"] = period;
  return general;
}

std::string export_of(
    const std::vector<std::pair<std::string, Json>>& lessons,
    sys_seconds stamp = sys_days(2026y / 9 / 1) + 8h,
    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars()) {
  std::vector<LessonRecord> records;
  for (const auto& [slug, general] : lessons) records.push_back({slug, general});
  const PlannerContext context = planner_context(
      arguments_from_query({{"canton", "vd"}, {"year", "2026"}}), DEFAULT_SETTINGS,
      [&] {
        return LessonRecords{records, {}};
      },
      D("2026-10-01"), calendars);
  return calendar_file(context, stamp);
}

struct Event {
  std::string summary, start, end;  // dates as YYYYMMDD
  bool start_is_date = false, end_is_date = false;
};

std::string yyyymmdd(icaltimetype t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day);
  return text;
}

// UID → event, as libical reads the file. Fails the test on a duplicate UID.
std::map<std::string, Event> read_back(const std::string& text) {
  std::map<std::string, Event> events;
  icalcomponent* root = icalparser_parse_string(text.c_str());
  EXPECT_NE(root, nullptr);
  if (!root) return events;
  EXPECT_EQ(icalcomponent_isa(root), ICAL_VCALENDAR_COMPONENT);
  EXPECT_STREQ(
      icalproperty_get_version(icalcomponent_get_first_property(root, ICAL_VERSION_PROPERTY)),
      "2.0");
  for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
    Event event;
    event.summary = icalcomponent_get_summary(e);
    const icaltimetype start = icalcomponent_get_dtstart(e);
    const icaltimetype end =
        icalproperty_get_dtend(icalcomponent_get_first_property(e, ICAL_DTEND_PROPERTY));
    event.start = yyyymmdd(start);
    event.end = yyyymmdd(end);
    event.start_is_date = start.is_date;
    event.end_is_date = end.is_date;
    EXPECT_NE(icalcomponent_get_first_property(e, ICAL_DTSTAMP_PROPERTY), nullptr);
    const std::string uid = icalcomponent_get_uid(e);
    EXPECT_TRUE(events.emplace(uid, event).second) << "UID twice: " << uid;
  }
  icalcomponent_free(root);
  return events;
}

const std::vector<std::pair<std::string, Json>> kLessons = {
    {"f1", lesson("Mathématiques", "Fractions", "1", "8", "tuesday", "3")},
    {"f2", lesson("Mathématiques", "Fractions", "2", "", "", "")},  // follows: week 9, Tuesday
    {"dictee", lesson("Français", "", "", "17", "wednesday", "1")},
    {"jeune", lesson("Histoire", "Romains", "1", "6", "monday", "1")},  // closed: not placed
    {"sans-jour", lesson("Histoire", "Grecs", "1", "6", "", "")},       // not placed
};

TEST(CalendarFileTest, LessonsAndClosuresAreAllDayEventsWithExclusiveEnds) {
  const std::string text = export_of(kLessons);
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);  // lines end in CRLF
  EXPECT_NE(text.find("\r\nDTSTART;VALUE=DATE:20261006\r\n"), std::string::npos);
  const std::map<std::string, Event> events = read_back(text);

  struct Case {
    std::string uid, summary, start, end;
  };
  const std::vector<Case> cases = {
      {"lecon-f1-vd@velumo", "P3 · Mathématiques · Fractions, leçon 1", "20261006", "20261007"},
      // After the autumn holidays.
      {"lecon-f2-vd@velumo", "P3 · Mathématiques · Fractions, leçon 2", "20261027", "20261028"},
      {"lecon-dictee-vd@velumo", "P1 · Français · Dictée", "20261223", "20261224"},
      {"fermeture-vd-2026-09-21@velumo", "Lundi du Jeûne", "20260921", "20260922"},
      {"fermeture-vd-2026-10-10@velumo", "Vacances d’automne", "20261010", "20261026"},
      {"fermeture-vd-2026-12-24@velumo", "Vacances d’hiver", "20261224", "20270111"},
      {"fermeture-vd-2027-05-17@velumo", "Lundi de Pentecôte", "20270517", "20270518"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    const auto found = events.find(c.uid);
    ASSERT_NE(found, events.end());
    EXPECT_EQ(found->second.summary, c.summary);
    EXPECT_EQ(found->second.start, c.start);
    EXPECT_EQ(found->second.end, c.end);
    EXPECT_TRUE(found->second.start_is_date);
    EXPECT_TRUE(found->second.end_is_date);
  }
  // Three lessons placed, seven closures in Vaud's 2026–2027: lessons the semainier lists
  // "À vérifier" are no events.
  EXPECT_EQ(events.size(), 3u + 7u);
}

TEST(CalendarFileTest, TheSchoolsOwnDaysAreEventsOfTheirOwn) {
  // A course d'école on the first day of the autumn holidays' official closure would share its
  // UID without a prefix of its own; a camp over three days.
  const own_calendar::Calendars calendars(
      {}, {{"vd", D("2026-10-10"), D("2026-10-10"), "Course d’école"},
           {"vd", D("2027-05-04"), D("2027-05-06"), "Camp vert"},
           {"fr", D("2026-11-03"), D("2026-11-03"), "Journée pédagogique"}});
  const std::map<std::string, Event> events =
      read_back(export_of(kLessons, sys_days(2026y / 9 / 1) + 8h, calendars));
  EXPECT_EQ(events.size(), 3u + 7u + 2u);  // Fribourg's day is not Vaud's
  EXPECT_EQ(events.at("fermeture-vd-2026-10-10@velumo").summary, "Vacances d’automne");
  const Event& course = events.at("fermeture-etablissement-vd-2026-10-10@velumo");
  EXPECT_EQ(course.summary, "Course d’école");
  EXPECT_EQ(course.end, "20261011");
  const Event& camp = events.at("fermeture-etablissement-vd-2027-05-04@velumo");
  EXPECT_EQ(camp.summary, "Camp vert");
  EXPECT_EQ(camp.end, "20270507");
}

TEST(CalendarFileTest, UidsStayTheSameFromOneExportToTheNext) {
  const std::map<std::string, Event> first = read_back(export_of(kLessons));
  // A day later, with lesson 1 moved a week on and another lesson added.
  std::vector<std::pair<std::string, Json>> later = kLessons;
  later[0].second["week_number"] = "9";
  later.push_back({"g1", lesson("Mathématiques", "Géométrie", "1", "3", "friday", "2")});
  const std::map<std::string, Event> second =
      read_back(export_of(later, sys_days(2026y / 9 / 2) + 8h));

  for (const auto& [uid, event] : first) EXPECT_EQ(second.count(uid), 1u) << uid;
  EXPECT_EQ(second.size(), first.size() + 1);
  EXPECT_EQ(second.at("lecon-f1-vd@velumo").start, "20261027");  // the same event, moved
  EXPECT_EQ(second.at("lecon-f2-vd@velumo").start, "20261103");
}

}  // namespace
}  // namespace velumo::planner
