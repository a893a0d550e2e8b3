/*
 * Tests planner_context(), which builds one school week for the planner page from PlannerArguments
 * (read from a query map or a JSON body), the saved settings, a callback that loads lessons,
 * today's date and optional calendars added by a school. The result gives the canton, school year
 * and week number, the Monday to Friday dates, closures per day, grid cells with lesson
 * placements, unplaced lessons, warnings and the week counts used for navigation. A refused
 * request throws InvalidInput, whose message the refusal() helper returns. Checks run in a fixed
 * order (year, then calendar, then week), and lessons are loaded only once the week is valid.
 */
#include "app/planner/planner_context.h"

#include <gtest/gtest.h>

#include "app/common/errors.h"
#include "app/own_calendar/added_years.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;
using calendar::iso_date;

// Message expected whenever no calendar exists for the requested canton and school year.
constexpr const char* kUnavailable =
    "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.";

// Dereferences the parse result unchecked, so it must only get well-formed ISO dates.
Date D(std::string_view iso) { return *calendar::parse_iso_date(iso); }

PlannerArguments query(std::map<std::string, std::string> values) {
  return arguments_from_query(values);
}

// A fixed set of lessons standing in for the lessons folder.
std::function<LessonRecords()> lessons(std::vector<LessonRecord> records,
                                       std::vector<std::string> warnings = {}) {
  // Captures the records by value, so each call of the callback returns the same lessons and
  // warnings.
  return [records, warnings] { return LessonRecords{records, warnings}; };
}

const std::function<LessonRecords()> kNoLessons = lessons({});

// Returns the InvalidInput message, or "<accepted>" when planner_context() does not throw. Other
// exception types pass through to the test.
std::string refusal(const PlannerArguments& args, Date today = D("2026-10-15"),
                    const PlannerSettings& settings = DEFAULT_SETTINGS) {
  try {
    planner_context(args, settings, kNoLessons, today);
  } catch (const InvalidInput& e) {
    return e.what();
  }
  return "<accepted>";
}

// With no arguments the year and week come from today. For a Thursday the expected Monday can lie
// after today: 2026-10-15 gives week 9 starting 2026-10-26.
TEST(PlannerContextTest, DefaultsComeFromToday) {
  const PlannerContext ctx = planner_context({}, DEFAULT_SETTINGS, kNoLessons, D("2026-10-15"));
  EXPECT_EQ(ctx.canton, "vd");
  EXPECT_EQ(ctx.year, 2026);
  EXPECT_EQ(ctx.week, 9);
  EXPECT_EQ(iso_date(ctx.monday), "2026-10-26");
  EXPECT_EQ(iso_date(ctx.friday), "2026-10-30");

  // The canton in the settings chooses the default canton when the arguments name none.
  const PlannerContext fr =
      planner_context({}, PlannerSettings{4, 2, false, "fr"}, kNoLessons, D("2028-03-01"));
  EXPECT_EQ(fr.canton, "fr");
  // A March date belongs to the school year named after the autumn it began in, so 2028-03-01
  // gives 2027.
  EXPECT_EQ(fr.year, 2027);
  EXPECT_EQ(iso_date(fr.monday), "2028-03-06");  // carnival week is closed: the next week
  // A summer date after the school year ends falls back to that year's last week, 39 for Vaud
  // 2026, which has no following week.
  const PlannerContext summer = planner_context({}, DEFAULT_SETTINGS, kNoLessons, D("2027-07-20"));
  EXPECT_EQ(summer.week, 39);
  EXPECT_EQ(summer.following, std::nullopt);

  // Dates before the first school year or after the last known one are refused, not clamped.
  EXPECT_EQ(refusal({}, D("2026-07-31")), kUnavailable);
  EXPECT_EQ(refusal({}, D("2028-08-01")), kUnavailable);
  EXPECT_EQ(refusal({}, D("2031-01-01")), kUnavailable);
}

// Week 1 is the first week of the Vaud year, so it has a following week but no previous one.
TEST(PlannerContextTest, FirstWeekOfVaud) {
  const PlannerContext ctx = planner_context(query({{"year", "2026"}, {"week", "1"}}),
                                             DEFAULT_SETTINGS, kNoLessons, D("2027-03-01"));
  EXPECT_EQ(ctx.canton, "vd");
  EXPECT_EQ(ctx.week, 1);
  EXPECT_EQ(iso_date(ctx.monday), "2026-08-17");
  EXPECT_EQ(iso_date(ctx.friday), "2026-08-21");
  EXPECT_EQ(ctx.previous, std::nullopt);
  EXPECT_EQ(ctx.following, 2);
  ASSERT_EQ(ctx.days.size(), 5u);
  const char* names[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ctx.days[i].key, DAYS[i].key);
    EXPECT_EQ(ctx.days[i].name, names[i]);
    // Day i of the week is Monday plus i days, in the same order as DAYS.
    EXPECT_EQ(ctx.days[i].date, calendar::add_days(ctx.monday, i));
  }
  // With the default settings a week has 30 grid cells.
  EXPECT_EQ(ctx.cells.size(), 30u);
  // The context shares the same calendar object that school_calendar() returns, not a copy of it.
  EXPECT_EQ(ctx.calendar.get(), calendar::school_calendar("vd", 2026).get());
  EXPECT_EQ(ctx.source, "https://www.vd.ch/formation/jours-feries-et-vacances-scolaires");
  EXPECT_EQ(ctx.cantons,
            (std::vector<std::pair<std::string, std::string>>{{"vd", "Vaud"}, {"fr", "Fribourg"}}));
  EXPECT_EQ(ctx.years, (std::vector<int>{2026, 2027}));
}

// A week out of range is refused with the week count of the requested year, so 39, 0 and -3 all
// give the 2027 message with 38 weeks. Canton codes are case-sensitive, and an empty canton counts
// as unavailable, not as unreadable.
TEST(PlannerContextTest, Refusals) {
  const std::string bad_year = "Année scolaire illisible : un nombre entier est attendu.";
  const std::string bad_week = "Semaine scolaire illisible : un nombre entier est attendu.";
  const std::string bad_canton = "Canton illisible : un code de canton est attendu.";
  const std::string out_2027 = "Semaine scolaire hors calendrier (38 semaines en 2027–2028).";
  const std::vector<std::pair<PlannerArguments, std::string>> cases = {
      {query({{"year", "2027"}, {"week", "39"}}), out_2027},
      {query({{"year", "2027"}, {"week", "0"}}), out_2027},
      {query({{"year", "2027"}, {"week", "-3"}}), out_2027},
      {query({{"canton", "ge"}, {"year", "2026"}}), kUnavailable},
      {query({{"canton", ""}, {"year", "2026"}}), kUnavailable},
      {query({{"canton", "VD"}, {"year", "2026"}}), kUnavailable},
      {query({{"year", "2028"}}), kUnavailable},
      {query({{"year", "abc"}}), bad_year},
      {query({{"year", "2026.5"}}), bad_year},
      {query({{"year", ""}}), bad_year},
      {query({{"year", "2026"}, {"week", "x"}}), bad_week},
      // Year first, then calendar, then week.
      {query({{"year", "abc"}, {"canton", "ge"}}), bad_year},
      {query({{"canton", "ge"}, {"year", "2026"}, {"week", "x"}}), kUnavailable},
      {query({{"year", "2030"}, {"week", "99"}}), kUnavailable},
      {arguments_from_json({{"canton", Json::array({"vd"})}, {"year", 2026}}), bad_canton},
      {arguments_from_json({{"canton", Json::object()}, {"year", "x"}}), bad_year},
      {arguments_from_json({{"canton", nullptr}, {"year", 2026}}), kUnavailable},
      {arguments_from_json({{"canton", 1}, {"year", 2026}}), kUnavailable},
      {arguments_from_json({{"year", nullptr}}), bad_year},
      {arguments_from_json({{"year", Json::array()}}), bad_year},
      {arguments_from_json({{"year", 2026}, {"week", Json::object()}}), bad_week},
      {arguments_from_json({{"year", 1e300}}), kUnavailable},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(refusal(args), message);
  }
}

// JSON values are read more loosely than query strings. Doubles are truncated (2027.9 gives 2027,
// 2.5 gives 2), true reads as 1, padded and plus-signed strings are accepted, unknown keys are
// ignored, and a null or empty body falls back to the defaults from today.
TEST(PlannerContextTest, JsonArgumentsAreReadLoosely) {
  struct Case {
    Json body;
    std::string canton;
    int year;
    int week;
  };
  const std::vector<Case> cases = {
      {{{"canton", "fr"}, {"year", 2026}, {"week", 1}}, "fr", 2026, 1},
      {{{"year", 2027.9}, {"week", 2.5}}, "vd", 2027, 2},
      {{{"year", "  2027 "}, {"week", true}}, "vd", 2027, 1},
      {{{"year", "+2026"}, {"week", "+3"}, {"other", "x"}}, "vd", 2026, 3},
      {Json::object(), "vd", 2026, 9},
      {nullptr, "vd", 2026, 9},
  };
  for (const Case& c : cases) {
    const PlannerContext ctx =
        planner_context(arguments_from_json(c.body), DEFAULT_SETTINGS, kNoLessons, D("2026-10-15"));
    EXPECT_EQ(ctx.canton, c.canton) << c.body.dump();
    EXPECT_EQ(ctx.year, c.year) << c.body.dump();
    EXPECT_EQ(ctx.week, c.week) << c.body.dump();
  }
  // false reads as week 0 and is refused as out of range, naming the 39 weeks of the default year
  // 2026.
  EXPECT_EQ(refusal(arguments_from_json({{"week", false}})),
            "Semaine scolaire hors calendrier (39 semaines en 2026–2027).");
}

TEST(PlannerContextTest, LastWeekHasNoFollowing) {
  const PlannerContext ctx = planner_context(query({{"year", "2027"}, {"week", "38"}}),
                                             DEFAULT_SETTINGS, kNoLessons, D("2026-10-15"));
  EXPECT_EQ(ctx.previous, 37);
  EXPECT_EQ(ctx.following, std::nullopt);
  EXPECT_EQ(iso_date(ctx.monday), "2028-06-26");
}

// canton_limits gives each canton's week count for the chosen year, and year_limits gives each
// year's week count for the chosen canton. For example, Vaud 2027 has 38 weeks while Fribourg 2027
// has 39.
TEST(PlannerContextTest, Limits) {
  using CantonLimits = std::vector<std::pair<std::string, int>>;
  using YearLimits = std::vector<std::pair<int, int>>;
  struct Case {
    std::string canton;
    std::string year;
    CantonLimits cantons;
    YearLimits years;
  };
  const std::vector<Case> cases = {
      {"vd", "2026", {{"vd", 39}, {"fr", 39}}, {{2026, 39}, {2027, 38}}},
      {"vd", "2027", {{"vd", 38}, {"fr", 39}}, {{2026, 39}, {2027, 38}}},
      {"fr", "2026", {{"vd", 39}, {"fr", 39}}, {{2026, 39}, {2027, 39}}},
      {"fr", "2027", {{"vd", 38}, {"fr", 39}}, {{2026, 39}, {2027, 39}}},
  };
  for (const Case& c : cases) {
    const PlannerContext ctx =
        planner_context(query({{"canton", c.canton}, {"year", c.year}, {"week", "1"}}),
                        DEFAULT_SETTINGS, kNoLessons, D("2026-10-15"));
    EXPECT_EQ(ctx.canton_limits, c.cantons) << c.canton << c.year;
    EXPECT_EQ(ctx.year_limits, c.years) << c.canton << c.year;
  }
}

// closures holds one pair per weekday, in order: the day key and the closure name, or an empty
// string for an open day. Fribourg's week 1 starts with three days before the school year begins.
TEST(PlannerContextTest, ClosuresOfTheShownWeek) {
  using Closures = std::vector<std::pair<std::string, std::string>>;
  const PlannerContext fr =
      planner_context(query({{"canton", "fr"}, {"year", "2026"}, {"week", "1"}}), DEFAULT_SETTINGS,
                      kNoLessons, D("2026-10-15"));
  EXPECT_EQ(fr.closures, (Closures{{"monday", "Avant la rentrée"},
                                   {"tuesday", "Avant la rentrée"},
                                   {"wednesday", "Avant la rentrée"},
                                   {"thursday", ""},
                                   {"friday", ""}}));
  // The source follows the canton of the shown week.
  EXPECT_EQ(fr.source, "https://www.fr.ch/formation-et-ecoles/scolarite-obligatoire");
  const PlannerContext vd = planner_context(query({{"year", "2026"}, {"week", "6"}}),
                                            DEFAULT_SETTINGS, kNoLessons, D("2026-10-15"));
  EXPECT_EQ(vd.closures, (Closures{{"monday", "Lundi du Jeûne"},
                                   {"tuesday", ""},
                                   {"wednesday", ""},
                                   {"thursday", ""},
                                   {"friday", ""}}));
}

// Saved settings reach the context unchanged even when the arguments choose another canton, which
// then overrides the canton in the settings. These settings give 40 cells instead of 30.
TEST(PlannerContextTest, SavedSettingsShapeEveryCanton) {
  const PlannerSettings saved{5, 3, true, "vd"};
  const PlannerContext ctx =
      planner_context(query({{"canton", "fr"}, {"year", "2026"}, {"week", "2"}}), saved, kNoLessons,
                      D("2026-10-15"));
  EXPECT_EQ(ctx.canton, "fr");
  EXPECT_EQ(ctx.settings, saved);
  EXPECT_EQ(ctx.cells.size(), 40u);
  EXPECT_EQ(ctx.calendar->canton(), "fr");
}

// Builds a lesson in "Séquence A" with the given lesson number; keys in fields are added to the
// general section or replace its defaults.
LessonRecord lesson(std::string slug, std::string number, Json fields) {
  Json general = {{"title", "Titre " + slug},
                  {"sequence", "Séquence A"},
                  {"lesson_number", number},
                  {"subject", "Français"}};
  for (auto& [key, value] : fields.items()) general[key] = value;
  return {std::move(slug), general};
}

// l1 has no planning_year and shows in week 5 of both years. l2 has no placement fields at all,
// yet is expected in week 6 in the same Tuesday period as l1.
TEST(PlannerContextTest, LessonsWithoutYearShowInEveryYear) {
  auto records = lessons(
      {lesson("l1", "1",
              {{"week_number", "5"}, {"planning_day", "tuesday"}, {"planning_period", "2"}}),
       lesson("l2", "2", {})});
  for (const std::string year : {"2026", "2027"}) {
    SCOPED_TRACE(year);
    const PlannerContext ctx = planner_context(query({{"year", year}, {"week", "5"}}),
                                               DEFAULT_SETTINGS, records, D("2026-10-15"));
    const GridCell* cell = find_cell(ctx.cells, "tuesday", 2);
    ASSERT_EQ(cell->placements.size(), 1u);
    EXPECT_EQ(cell->placements[0].slug, "l1");
    EXPECT_TRUE(ctx.unplaced.empty());
    EXPECT_TRUE(ctx.warnings.empty());
    const PlannerContext next = planner_context(query({{"year", year}, {"week", "6"}}),
                                                DEFAULT_SETTINGS, records, D("2026-10-15"));
    ASSERT_EQ(find_cell(next.cells, "tuesday", 2)->placements.size(), 1u);
    EXPECT_EQ(find_cell(next.cells, "tuesday", 2)->placements[0].slug, "l2");
  }
}

// Warnings are the loader's own first, then one per sequence with a problem. A lesson set in 2030
// gets the unavailable message, and an unreadable week gets "Semaine ou année invalide". The list
// is the same whatever week is shown.
TEST(PlannerContextTest, WarningsOnEveryWeek) {
  auto records = lessons({lesson("far", "1", {{"week_number", "3"}, {"planning_year", "2030"}}),
                          lesson("odd", "1", {{"week_number", "abc"}, {"sequence", "Séquence B"}}),
                          lesson("free", "1", {{"week_number", "4"}, {"sequence", "Séquence C"}})},
                         {"Fiche illisible : cassée", "Fiche illisible : Essai"});
  for (const std::string week : {"1", "4", "20"}) {
    const PlannerContext ctx = planner_context(query({{"year", "2026"}, {"week", week}}),
                                               DEFAULT_SETTINGS, records, D("2026-10-15"));
    EXPECT_EQ(ctx.warnings,
              (std::vector<std::string>{"Fiche illisible : cassée", "Fiche illisible : Essai",
                                        std::string("Séquence A : ") + kUnavailable,
                                        "Séquence B : Semaine ou année invalide"}))
        << week;
  }
  // Week 4 holds the free lesson, which has no day: it waits among the unplaced.
  const PlannerContext ctx = planner_context(query({{"year", "2026"}, {"week", "4"}}),
                                             DEFAULT_SETTINGS, records, D("2026-10-15"));
  ASSERT_EQ(ctx.unplaced.size(), 1u);
  EXPECT_EQ(ctx.unplaced[0].slug, "free");
  EXPECT_EQ(ctx.unplaced[0].reason, "Jour ou période à préciser");
}

// The loader is never called when the arguments are refused, and called exactly once for a valid
// context.
TEST(PlannerContextTest, LessonsAreReadOnlyForAValidWeek) {
  int reads = 0;
  auto counting = [&reads] {
    ++reads;
    return LessonRecords{};
  };
  EXPECT_THROW(
      planner_context(query({{"week", "99"}}), DEFAULT_SETTINGS, counting, D("2026-10-15")),
      InvalidInput);
  EXPECT_EQ(reads, 0);
  planner_context({}, DEFAULT_SETTINGS, counting, D("2026-10-15"));
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace velumo::planner

namespace velumo::planner {
namespace {

// Vaud 2028–2029 added by the teacher; her school's course d'école in 2026 and a camp in 2028.
own_calendar::Calendars school_calendars() {
  // An added year carries its own start, end and closures in the same JSON form a teacher would
  // enter.
  const own_calendar::AddedYear vd2028 =
      own_calendar::added_year_from_json(Json::parse(R"({"canton": "vd", "year": 2028,
        "start": "2028-08-21", "end": "2029-06-29",
        "closures": [{"first": "2028-10-14", "last": "2028-10-29", "name": "Vacances d’automne"}]})"));
  // Calendars takes the added years, then school closures given as canton, first day, last day and
  // name.
  return own_calendar::Calendars({vd2028},
                                 {{"vd", D("2026-10-06"), D("2026-10-06"), "Course d’école"},
                                  {"vd", D("2028-09-04"), D("2028-09-08"), "Camp vert"}});
}

// A school closure on one day shows only on that day, and a lesson planned there moves to the
// unplaced list with the closure's name as reason. The added Vaud year also adds a 2028 entry with
// 43 weeks to year_limits.
TEST(PlannerContextTest, SchoolClosuresShowAndSendTheirLessonsAside) {
  const auto records = lessons({lesson(
      "l1", "1", {{"week_number", "8"}, {"planning_day", "tuesday"}, {"planning_period", "2"}})});
  const PlannerContext ctx =
      planner_context(query({{"year", "2026"}, {"week", "8"}}), DEFAULT_SETTINGS, records,
                      D("2026-10-15"), school_calendars());
  EXPECT_EQ(ctx.closures[1], (std::pair<std::string, std::string>{"tuesday", "Course d’école"}));
  EXPECT_EQ(ctx.closures[2].second, "");
  ASSERT_EQ(ctx.unplaced.size(), 1u);
  EXPECT_EQ(ctx.unplaced[0].slug, "l1");
  EXPECT_EQ(ctx.unplaced[0].reason, "Course d’école");
  EXPECT_TRUE(find_cell(ctx.cells, "tuesday", 2)->placements.empty());
  // The official numbering stays: week 8 is the same Monday with or without the closure.
  EXPECT_EQ(iso_date(ctx.monday), "2026-10-05");
  EXPECT_EQ(ctx.year_limits,
            (std::vector<std::pair<int, int>>{{2026, 39}, {2027, 38}, {2028, 43}}));
}

// The added year is used like an official one: today's date selects it, its lessons are placed,
// and it joins the list of years. Week 9 starts 2028-10-30 because the two autumn weeks closed in
// the added year are not counted (week 1 is 2028-08-21, week 8 is 2028-10-09), while the school's
// camp week keeps its number 3.
TEST(PlannerContextTest, AddedYearIsPlannedLikeACarriedOne) {
  const auto records = lessons({lesson("l1", "1",
                                       {{"week_number", "9"},
                                        {"planning_year", "2028"},
                                        {"planning_day", "monday"},
                                        {"planning_period", "1"}}),
                                lesson("l2", "2", {})});
  const own_calendar::Calendars calendars = school_calendars();
  // Today in the added year: its week is the default.
  const PlannerContext ctx =
      planner_context({}, DEFAULT_SETTINGS, records, D("2028-10-31"), calendars);
  EXPECT_EQ(ctx.year, 2028);
  EXPECT_EQ(ctx.week, 9);
  EXPECT_EQ(iso_date(ctx.monday), "2028-10-30");
  // at(0) makes the test throw, rather than read past the end, if no lesson was placed.
  EXPECT_EQ(find_cell(ctx.cells, "monday", 1)->placements.at(0).slug, "l1");
  EXPECT_EQ(ctx.years, (std::vector<int>{2026, 2027, 2028}));
  // Fribourg has no 2028–2029: the page offers no limit to move there.
  EXPECT_EQ(ctx.canton_limits, (std::vector<std::pair<std::string, int>>{{"vd", 43}}));
  EXPECT_TRUE(ctx.warnings.empty());
  // Week 3 is closed by the school's camp from Monday to Friday, yet keeps its number.
  const PlannerContext camp =
      planner_context(query({{"year", "2028"}, {"week", "3"}}), DEFAULT_SETTINGS, records,
                      D("2028-10-31"), calendars);
  EXPECT_EQ(iso_date(camp.monday), "2028-09-04");
  for (const auto& [day, closure] : camp.closures) EXPECT_EQ(closure, "Camp vert") << day;
  // The same week in Fribourg keeps today's message.
  try {
    // An added Vaud year gives Fribourg nothing, so the request is refused with the same
    // unavailable message.
    planner_context(query({{"canton", "fr"}, {"year", "2028"}}), DEFAULT_SETTINGS, records,
                    D("2028-10-31"), calendars);
    ADD_FAILURE() << "fr 2028 was not added";
  } catch (const InvalidInput& e) {
    EXPECT_EQ(std::string(e.what()), kUnavailable);
  }
}

}  // namespace
}  // namespace velumo::planner
