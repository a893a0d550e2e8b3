/*
 * Table-driven tests for resolve, which turns lesson records into placements on a canton's school
 * calendar. Each test builds ResolveCase values from lessons made by A, named or an inline
 * builder. check runs resolve with the case's fallback year and canton "vd", then compares every
 * placement field by field with a Want, in output order. The cases show lesson 1 of a sequence
 * within a subject acting as anchor: its week, day, period and year pass to the group's later
 * numbered lessons, which are then marked inherited_week. Problems surface as the fixed French
 * messages held in the constants below.
 */
#include <gtest/gtest.h>

#include "app/planner/placement.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;

// Expected problem when the school year or canton has no calendar; the cases get it for year 2030,
// for fallback year 2025 and for canton "ge".
constexpr const char* kUnavailable =
    "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.";
// Expected problem for a week outside Vaud's 39 weeks of 2026–2027; the cases get it for weeks 0
// and -1, for a 23-digit week, and for a week received past the last one.
constexpr const char* kOutOfRange2026 =
    "Semaine scolaire hors calendrier (39 semaines en 2026–2027).";
// Expected problem for a week or year that is not a plain integer, such as "abc", "5.5" or
// "2026-27".
constexpr const char* kInvalid = "Semaine ou année invalide";

// A lesson of "Séquence A" in "Français" numbered `number`, with `fields` added or replaced.
LessonRecord A(const std::string& number, Json fields = Json::object()) {
  // The four keys shared by every lesson put it in group "Séquence A" / "Français"; overriding
  // sequence or subject through fields would move it to another group.
  Json general = {{"title", "Leçon " + number},
                  {"sequence", "Séquence A"},
                  {"lesson_number", number},
                  {"subject", "Français"}};
  // Later keys replace the defaults, so a field can also blank one out with an empty string or
  // null.
  for (auto& [key, value] : fields.items()) general[key] = value;
  // The slug is built from the raw number, so A(" 03 ") gets slug "a- 03 "; cases that need a
  // clean slug wrap the record in named.
  return {"a-" + number, general};
}

// Returns a copy with another slug, so several lessons with the same number can be told apart in
// the expected list.
LessonRecord named(const std::string& slug, LessonRecord record) {
  record.slug = slug;
  return record;
}

// The Monday of school week `week` of Vaud in `year`.
std::string W(int year, int week) {
  // Dates come from the calendar itself rather than being written out, so expectations follow the
  // calendar data; the dereference relies on the year having a Vaud calendar, as 2026 and 2027 do
  // here.
  return calendar::iso_date(calendar::school_calendar("vd", year)->monday(week));
}

// Expected placement; the defaults describe no day, no period, no problem and a week of the
// lesson's own, so most entries give only slug and monday.
struct Want {
  std::string slug;
  std::string monday;  // ISO, or empty for none
  std::string day = "";
  std::optional<long long> period = std::nullopt;
  std::string problem = "";
  // True when the week came from the group's lesson 1 rather than from the lesson itself.
  bool inherited = false;
};

// One scenario; its records are resolved together, so their order and grouping shape the result.
struct ResolveCase {
  std::string name;
  std::vector<LessonRecord> records;
  std::vector<Want> want;  // in output order
  // Year used when neither the lesson nor its lesson 1 gives a usable planning_year; the 2025 case
  // shows it may have no calendar either.
  long long fallback_year = 2026;
};

// SCOPED_TRACE with the case name, then the slug, makes each failure name its case and placement.
void check(const ResolveCase& c) {
  SCOPED_TRACE(c.name);
  const std::vector<Placement> got = resolve(c.records, c.fallback_year, "vd");
  // ASSERT stops this check before the loop can index past the shorter vector; the caller's loop
  // still runs the remaining cases.
  ASSERT_EQ(got.size(), c.want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Placement& p = got[i];
    const Want& w = c.want[i];
    SCOPED_TRACE(w.slug);
    EXPECT_EQ(p.slug, w.slug);
    // An absent monday compares as the empty string, matching Want's convention.
    EXPECT_EQ(p.monday ? calendar::iso_date(*p.monday) : "", w.monday);
    EXPECT_EQ(p.day, w.day);
    EXPECT_EQ(p.period, w.period);
    EXPECT_EQ(p.problem, w.problem);
    EXPECT_EQ(p.inherited_week, w.inherited);
  }
}

// First case traced: lesson 1 is in week 8, Monday 2026-10-05; lesson 2, with blank fields,
// receives week 9 and inherits tuesday and period 2. Week 9 falls on 2026-10-26 because the
// holiday weeks in between are not school weeks.
TEST(ResolveTest, ReceivedWeeksDaysAndPeriods) {
  // Lesson 4 gets week 13, lesson 1's 10 plus 3, not lesson 3's 20 plus 1: only lesson 1 is a
  // source. A period of integer 2 or string "5" is read, and " 7 " is trimmed. "abc" leaves lesson
  // 2's period empty, while null lets lesson 3 receive 2. "2/8" and " 03 " count as lessons 2 and
  // 3.
  const std::vector<ResolveCase> cases = {
      {"a received week skips the autumn holidays",
       {A("1", {{"week_number", "8"}, {"planning_day", "tuesday"}, {"planning_period", "2"}}),
        A("2", {{"week_number", ""}, {"planning_day", ""}, {"planning_period", ""}})},
       {{"a-1", "2026-10-05", "tuesday", 2}, {"a-2", "2026-10-26", "tuesday", 2, "", true}}},
      {"lesson 1 is the only source",
       {A("1", {{"week_number", "10"}}), A("2"), A("3", {{"week_number", "20"}}), A("4")},
       {{"a-1", W(2026, 10)},
        {"a-2", W(2026, 11), "", std::nullopt, "", true},
        {"a-3", W(2026, 20)},
        {"a-4", W(2026, 13), "", std::nullopt, "", true}}},
      {"own day and period win over received ones",
       {A("1", {{"week_number", "3"}, {"planning_day", "tuesday"}, {"planning_period", 2}}),
        A("2", {{"planning_day", "friday"}, {"planning_period", "5"}}),
        A("3", {{"week_number", " 7 "}})},
       {{"a-1", W(2026, 3), "tuesday", 2},
        {"a-2", W(2026, 4), "friday", 5, "", true},
        {"a-3", W(2026, 7), "tuesday", 2}}},
      {"a set but unreadable period is not replaced by lesson 1's",
       {A("1", {{"week_number", "3"}, {"planning_period", "2"}}),
        A("2", {{"planning_period", "abc"}}), A("3", {{"planning_period", nullptr}})},
       {{"a-1", W(2026, 3), "", 2},
        {"a-2", W(2026, 4), "", std::nullopt, "", true},
        {"a-3", W(2026, 5), "", 2, "", true}}},
      {"lesson numbers like 2/8 and 03",
       {A("1", {{"week_number", "5"}}), named("a-x", A("2/8")), named("a-y", A(" 03 "))},
       {{"a-1", W(2026, 5)},
        {"a-x", W(2026, 6), "", std::nullopt, "", true},
        {"a-y", W(2026, 7), "", std::nullopt, "", true}}},
  };
  for (const ResolveCase& c : cases) check(c);
}

// With planning_year 2027 on lesson 1, week 1 is 2027-08-23 and lesson 2 receives week 2,
// 2027-08-30, whatever the fallback year.
TEST(ResolveTest, SchoolYears) {
  // Lesson 5 comes first in the input yet still receives 3 + 4 = 7 from lesson 1, with its own
  // 2027 ignored. In the fourth case lesson 3 receives 30 + 2 = 32 in 2026, although lesson 2
  // moved itself to 2027.
  const std::vector<ResolveCase> cases = {
      {"lesson 1's year carries the received week",
       {A("1", {{"planning_year", "2027"}, {"week_number", "1"}}), A("2")},
       {{"a-1", "2027-08-23"}, {"a-2", "2027-08-30", "", std::nullopt, "", true}}},
      {"whatever the fallback year",
       {A("1", {{"planning_year", 2027}, {"week_number", "1"}}), A("2")},
       {{"a-1", "2027-08-23"}, {"a-2", "2027-08-30", "", std::nullopt, "", true}},
       2026},
      {"a received week ignores the lesson's own year",
       {A("5", {{"planning_year", "2027"}}), A("1", {{"week_number", "3"}})},
       {{"a-5", W(2026, 7), "", std::nullopt, "", true}, {"a-1", W(2026, 3)}}},
      {"an explicit week takes the lesson's own year, else lesson 1's, else the fallback",
       {A("1", {{"week_number", "30"}}), A("2", {{"week_number", "2"}, {"planning_year", "2027"}}),
        A("3")},
       {{"a-1", W(2026, 30)},
        {"a-2", "2027-08-30"},
        {"a-3", W(2026, 32), "", std::nullopt, "", true}}},
      {"the fallback year is the viewed one",
       {A("1", {{"week_number", "5"}}), A("2")},
       {{"a-1", W(2027, 5)}, {"a-2", W(2027, 6), "", std::nullopt, "", true}},
       2027},
  };
  for (const ResolveCase& c : cases) check(c);
}

// Lesson 1 anchors a group only when exactly one lesson has number 1; otherwise, as with two or
// none, the later lessons get an empty monday.
TEST(ResolveTest, AnchorsAndUnnumberedLessons) {
  // A("") would give slug "a-", so both unnumbered lessons get explicit slugs.
  LessonRecord loose = A("");
  loose.slug = "loose";
  LessonRecord loose_week = A("", {{"week_number", "4"}});
  loose_week.slug = "loose-week";
  // A hidden lesson gets no monday and never a problem, even for "abc" or week 99. A hidden lesson
  // 1 still passes week 10 + 1 and its day to lesson 2. An unnumbered lesson receives nothing, yet
  // reads lesson 1's 2027 for its own week.
  const std::vector<ResolveCase> cases = {
      {"two lessons numbered 1: no anchor",
       {named("one-a",
              A("1", {{"week_number", "5"}, {"planning_day", "monday"}, {"planning_period", "1"}})),
        named("one-b", A("1", {{"week_number", "6"}})), A("2")},
       {{"one-a", W(2026, 5), "monday", 1}, {"one-b", W(2026, 6)}, {"a-2", ""}}},
      {"no lesson 1: no anchor",
       {A("2", {{"week_number", "5"}}), A("3")},
       {{"a-2", W(2026, 5)}, {"a-3", ""}}},
      {"a lesson without number receives nothing",
       {A("1", {{"week_number", "3"}, {"planning_day", "friday"}, {"planning_period", "3"}}),
        loose},
       {{"a-1", W(2026, 3), "friday", 3}, {"loose", ""}}},
      {"a lesson without number takes lesson 1's year for its own week",
       {A("1", {{"planning_year", "2027"}}), loose_week},
       {{"a-1", ""}, {"loose-week", W(2027, 4)}}},
      {"a hidden lesson 1 still passes on its week",
       {A("1", {{"week_number", "10"}, {"planning_hidden", true}, {"planning_day", "monday"}}),
        A("2")},
       {{"a-1", "", "monday"}, {"a-2", W(2026, 11), "monday", std::nullopt, "", true}}},
      {"a hidden lesson never gets a problem",
       {A("1", {{"week_number", "abc"}, {"planning_hidden", true}}),
        A("2", {{"week_number", "99"}, {"planning_hidden", true}}),
        A("3", {{"week_number", "4"}, {"planning_hidden", false}})},
       {{"a-1", ""}, {"a-2", ""}, {"a-3", W(2026, 4)}}},
  };
  for (const ResolveCase& c : cases) check(c);
}

// Week 38 on lesson 1 sends lesson 3 to week 40, past 39, so it gets the out-of-range message and
// no monday. A lesson with its own readable planning_year escapes an unreadable or calendar-less
// year coming from lesson 1 or the fallback.
TEST(ResolveTest, Problems) {
  // The year is checked before the week: 2030 with week "abc" reports the calendar message, and
  // year "x" reports kInvalid. Weeks 0, -1 and a number too large for long long are out of range;
  // "5.5" is invalid, and " 12 " is trimmed.
  const std::vector<ResolveCase> cases = {
      {"a received week past the year",
       {A("1", {{"week_number", "38"}}), A("3")},
       {{"a-1", W(2026, 38)}, {"a-3", "", "", std::nullopt, kOutOfRange2026}}},
      {"unreadable weeks and years",
       {named("w-abc", A("1", {{"week_number", "abc"}})),
        named("y-dash", A("1", {{"week_number", "5"}, {"planning_year", "2026-27"}})),
        named("y-2030", A("1", {{"week_number", "5"}, {"planning_year", "2030"}})),
        named("w-0", A("1", {{"week_number", "0"}})),
        named("w-neg", A("1", {{"week_number", "-1"}})),
        named("w-space", A("1", {{"week_number", " 12 "}})),
        named("w-frac", A("1", {{"week_number", "5.5"}})),
        named("w-huge", A("1", {{"week_number", "99999999999999999999999"}}))},
       {{"w-abc", "", "", std::nullopt, kInvalid},
        {"y-dash", "", "", std::nullopt, kInvalid},
        {"y-2030", "", "", std::nullopt, kUnavailable},
        {"w-0", "", "", std::nullopt, kOutOfRange2026},
        {"w-neg", "", "", std::nullopt, kOutOfRange2026},
        {"w-space", W(2026, 12)},
        {"w-frac", "", "", std::nullopt, kInvalid},
        {"w-huge", "", "", std::nullopt, kOutOfRange2026}}},
      {"the calendar fails before the week is read",
       {named("both", A("1", {{"week_number", "abc"}, {"planning_year", "2030"}})),
        named("year-first", A("1", {{"week_number", "abc"}, {"planning_year", "x"}}))},
       {{"both", "", "", std::nullopt, kUnavailable},
        {"year-first", "", "", std::nullopt, kInvalid}}},
      {"lesson 1's unreadable year reaches the lessons that follow",
       {A("1", {{"planning_year", "deux"}, {"week_number", "2"}}), A("2"),
        named("own-year", A("3", {{"week_number", "4"}, {"planning_year", "2026"}}))},
       {{"a-1", "", "", std::nullopt, kInvalid},
        {"a-2", "", "", std::nullopt, kInvalid},
        {"own-year", W(2026, 4)}}},
      {"a fallback year without calendar",
       {A("1", {{"week_number", "3"}}), A("2"),
        named("own", A("3", {{"week_number", "4"}, {"planning_year", "2026"}}))},
       {{"a-1", "", "", std::nullopt, kUnavailable},
        {"a-2", "", "", std::nullopt, kUnavailable},
        {"own", W(2026, 4)}},
       2025},
  };
  for (const ResolveCase& c : cases) check(c);
}

// Output is grouped, and each group stands where its first lesson stood, so b1 follows a2 although
// the input had it before.
TEST(ResolveTest, GroupsAndTheirOrder) {
  // Unlike A, this builder takes sequence and subject, so groups can be split by either one.
  auto lesson = [](std::string slug, std::string sequence, std::string subject, std::string number,
                   Json fields = Json::object()) {
    Json general = {{"title", "Titre " + slug},
                    {"sequence", sequence},
                    {"lesson_number", number},
                    {"subject", subject}};
    for (auto& [key, value] : fields.items()) general[key] = value;
    return LessonRecord{std::move(slug), general};
  };
  // "français" and "Français" form separate groups, and an empty sequence leaves a lesson
  // ungrouped. With sequence and number empty, a title like "S3 L1 …" supplies them, so t1, t2 and
  // t3 form one group and t3 receives 10 + 2 = 12.
  const std::vector<ResolveCase> cases = {
      {"groups follow their first lesson",
       {lesson("a1", "Séquence 1", "Français", "1", {{"week_number", "2"}}),
        lesson("b1", "Séquence 1", "Mathématiques", "1", {{"week_number", "5"}}),
        lesson("a2", "Séquence 1", "Français", "2"),
        lesson("b2", "Séquence 1", "Mathématiques", "2")},
       {{"a1", W(2026, 2)},
        {"a2", W(2026, 3), "", std::nullopt, "", true},
        {"b1", W(2026, 5)},
        {"b2", W(2026, 6), "", std::nullopt, "", true}}},
      {"subjects compare exactly",
       {lesson("up", "Séquence 1", "Français", "1", {{"week_number", "2"}}),
        lesson("low", "Séquence 1", "français", "1", {{"week_number", "8"}}),
        lesson("up2", "Séquence 1", "Français", "2"),
        lesson("low2", "Séquence 1", "français", "2")},
       {{"up", W(2026, 2)},
        {"up2", W(2026, 3), "", std::nullopt, "", true},
        {"low", W(2026, 8)},
        {"low2", W(2026, 9), "", std::nullopt, "", true}}},
      {"lessons without sequence stand alone",
       {lesson("s1", "", "Français", "2", {{"week_number", "5"}}),
        lesson("s2", "", "Français", "2"),
        lesson("s3", "Sans séquence", "Français", "1", {{"week_number", "7"}}),
        lesson("s4", "", "Français", "2")},
       {{"s1", W(2026, 5)}, {"s2", ""}, {"s3", W(2026, 7)}, {"s4", ""}}},
      {"the title names sequence and number",
       {LessonRecord{"t1",
                     {{"title", "S3 L1 Les fractions"},
                      {"subject", "Maths"},
                      {"week_number", "10"},
                      {"sequence", ""},
                      {"lesson_number", ""}}},
        LessonRecord{"t2", {{"title", "S3 L2 Suite"}, {"subject", "Maths"}}},
        LessonRecord{"t3",
                     {{"title", "Autre"},
                      {"subject", "Maths"},
                      {"sequence", "Séquence 3"},
                      {"lesson_number", "3"}}}},
       {{"t1", W(2026, 10)},
        {"t2", W(2026, 11), "", std::nullopt, "", true},
        {"t3", W(2026, 12), "", std::nullopt, "", true}}},
  };
  for (const ResolveCase& c : cases) check(c);
}

// Without a sequence, the title becomes the sequence as written, while a real sequence is trimmed;
// "2/8" gives number 2, and "0" or no number gives none.
TEST(ResolveTest, DescriptiveFields) {
  const std::vector<LessonRecord> records = {
      {"alone",
       {{"title", "  Mon titre  "},
        {"subject", "Histoire des mathématiques"},
        {"lesson_number", "2/8"}}},
      {"bare", {{"title", ""}}},
      {"seq",
       {{"title", "x"},
        {"sequence", "  Module A "},
        {"subject", "Géographie"},
        {"lesson_number", "0"}}},
  };
  // No record has a week, so every placement ends with no monday and no problem.
  const std::vector<Placement> got = resolve(records, 2026, "vd");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].sequence, "  Mon titre  ");  // the title as written
  EXPECT_EQ(got[0].number, 2);
  EXPECT_EQ(got[0].subject, "Histoire des mathématiques");
  EXPECT_EQ(got[0].domain, "maths");
  EXPECT_EQ(got[1].sequence, "");
  EXPECT_EQ(got[1].subject, "");
  EXPECT_EQ(got[1].domain, "other");
  EXPECT_EQ(got[1].number, std::nullopt);
  EXPECT_EQ(got[2].sequence, "Module A");
  EXPECT_EQ(got[2].domain, "world");
  EXPECT_EQ(got[2].number, std::nullopt);
  for (const Placement& p : got) {
    EXPECT_FALSE(p.monday);
    EXPECT_EQ(p.problem, "");
  }
}

// Under "fr", week 7 is 2026-10-05 and week 8 is 2026-10-26, one week earlier than in Vaud. Canton
// "ge" has no calendar, so lesson 2's received week reports kUnavailable.
TEST(ResolveTest, FribourgCalendar) {
  const std::vector<LessonRecord> records = {A("1", {{"week_number", "7"}}), A("2")};
  const std::vector<Placement> got = resolve(records, 2026, "fr");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(calendar::iso_date(*got[0].monday), "2026-10-05");
  EXPECT_EQ(calendar::iso_date(*got[1].monday), "2026-10-26");
  const std::vector<Placement> nowhere = resolve(records, 2026, "ge");
  EXPECT_EQ(nowhere[1].problem, kUnavailable);
}

}  // namespace
}  // namespace velumo::planner
