/*
 * Tests school_calendar(canton, year), which serves shared SchoolCalendar objects for the Vaud and
 * Fribourg pairs in CALENDARS, and the date helpers beside it. The cases pin each calendar's
 * numbered school weeks (their Mondays), numbering that skips holiday weeks, closure() naming why
 * a day has no school, and week_at mapping any date to a week. Other canton and year pairs are
 * refused with one InvalidInput message. Later tests check the memo: a pair always returns the
 * same object, across threads too, and failed lookups leave no entry.
 */
#include "app/calendar/school_calendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/common/errors.h"

namespace velumo::calendar {
namespace {

// A malformed date fails the current test through EXPECT_TRUE but returns a default Date, so the
// test goes on and reports its other checks.
Date D(std::string_view iso) {
  auto d = parse_iso_date(iso);
  EXPECT_TRUE(d.has_value()) << iso;
  return d.value_or(Date{});
}

// Returns the InvalidInput text, or a sentinel when f returns normally. Any other exception
// escapes and fails the test.
std::string invalid_input_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const InvalidInput& e) {
    return e.what();
  }
  return "<no InvalidInput>";
}

// The exact message for every pair outside the carried calendars.
constexpr std::string_view kUnavailable =
    "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.";

// The expected number of school weeks, the first and last Monday, and the Mondays in between that
// are not school weeks.
struct Shape {
  std::string canton;
  int year;
  std::size_t weeks;
  std::string first;
  std::string last;
  std::vector<std::string> unnumbered;
};

TEST(SchoolCalendarTest, WeeksOfEachCalendar) {
  const std::vector<Shape> cases = {
      {"vd",
       2026,
       39,
       "2026-08-17",
       "2027-06-28",
       {"2026-10-12", "2026-10-19", "2026-12-28", "2027-01-04", "2027-02-08", "2027-03-29",
        "2027-04-05"}},
      {"vd",
       2027,
       38,
       "2027-08-23",
       "2028-06-26",
       {"2027-10-11", "2027-10-18", "2027-12-27", "2028-01-03", "2028-02-14", "2028-04-17",
        "2028-04-24"}},
      {"fr",
       2026,
       39,
       "2026-08-24",
       "2027-07-05",
       {"2026-10-12", "2026-10-19", "2026-12-21", "2026-12-28", "2027-02-08", "2027-03-29",
        "2027-04-05"}},
      {"fr",
       2027,
       39,
       "2027-08-23",
       "2028-07-03",
       {"2027-10-18", "2027-10-25", "2027-12-20", "2027-12-27", "2028-02-28", "2028-04-17",
        "2028-04-24"}},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(c.canton + " " + std::to_string(c.year));
    auto cal = school_calendar(c.canton, c.year);
    const std::vector<Date> weeks = cal->weeks();
    ASSERT_EQ(weeks.size(), c.weeks);
    EXPECT_EQ(iso_date(weeks.front()), c.first);
    EXPECT_EQ(iso_date(weeks.back()), c.last);
    EXPECT_TRUE(std::is_sorted(weeks.begin(), weeks.end()));

    // Every Monday between the first and the last week that is not a school week.
    std::vector<std::string> unnumbered;
    // The loop walks every Monday from the first week to the last, so each one not numbered is a
    // holiday week. For vd 2026: 46 Mondays from 2026-08-17 to 2027-06-28, that is 39 numbered
    // plus 7 unnumbered.
    std::set<Date> numbered(weeks.begin(), weeks.end());
    for (Date m = weeks.front(); m <= weeks.back(); m = add_days(m, 7)) {
      if (!numbered.contains(m)) unnumbered.push_back(iso_date(m));
    }
    EXPECT_EQ(unnumbered, c.unnumbered);
  }
}

struct Numbered {
  std::string canton;
  int year;
  int week;
  std::string monday;
};

TEST(SchoolCalendarTest, NumbersRunOnAcrossHolidays) {
  // Each pair of cases straddles a holiday. For vd 2026, week 8 is 2026-10-05 and week 9 is
  // 2026-10-26, so the two autumn Mondays take no number. week_at must also invert monday.
  const std::vector<Numbered> cases = {
      {"vd", 2026, 8, "2026-10-05"},  {"vd", 2026, 9, "2026-10-26"},
      {"vd", 2026, 17, "2026-12-21"}, {"vd", 2026, 18, "2027-01-11"},
      {"vd", 2026, 21, "2027-02-01"}, {"vd", 2026, 22, "2027-02-15"},
      {"vd", 2026, 27, "2027-03-22"}, {"vd", 2026, 28, "2027-04-12"},
      {"vd", 2027, 7, "2027-10-04"},  {"vd", 2027, 8, "2027-10-25"},
      {"vd", 2027, 16, "2027-12-20"}, {"vd", 2027, 17, "2028-01-10"},
      {"vd", 2027, 21, "2028-02-07"}, {"vd", 2027, 22, "2028-02-21"},
      {"vd", 2027, 29, "2028-04-10"}, {"vd", 2027, 30, "2028-05-01"},
      {"fr", 2026, 7, "2026-10-05"},  {"fr", 2026, 8, "2026-10-26"},
      {"fr", 2026, 15, "2026-12-14"}, {"fr", 2026, 16, "2027-01-04"},
      {"fr", 2026, 20, "2027-02-01"}, {"fr", 2026, 21, "2027-02-15"},
      {"fr", 2026, 26, "2027-03-22"}, {"fr", 2026, 27, "2027-04-12"},
      {"fr", 2027, 8, "2027-10-11"},  {"fr", 2027, 9, "2027-11-01"},
      {"fr", 2027, 15, "2027-12-13"}, {"fr", 2027, 16, "2028-01-03"},
      {"fr", 2027, 23, "2028-02-21"}, {"fr", 2027, 24, "2028-03-06"},
      {"fr", 2027, 29, "2028-04-10"}, {"fr", 2027, 30, "2028-05-01"},
  };
  for (const Numbered& c : cases) {
    SCOPED_TRACE(c.canton + " " + std::to_string(c.year) + " week " + std::to_string(c.week));
    auto cal = school_calendar(c.canton, c.year);
    EXPECT_EQ(iso_date(cal->monday(c.week)), c.monday);
    EXPECT_EQ(cal->week_at(D(c.monday)), c.week);
  }
}

struct PartlyClosed {
  std::string canton;
  int year;
  int week;
  std::string monday;
  // An empty string means school is open that day.
  std::array<std::string, 5> closures;  // Monday to Friday
};

// A week with at least one school day is numbered. For fr, week 1 starts on a Monday although the
// first three days are still before the start of school.
TEST(SchoolCalendarTest, PartlyClosedWeeksAreSchoolWeeks) {
  const std::string before = "Avant la rentrée";
  const std::vector<PartlyClosed> cases = {
      {"fr", 2026, 1, "2026-08-24", {before, before, before, "", ""}},
      {"fr", 2027, 1, "2027-08-23", {before, before, before, "", ""}},
      {"vd", 2026, 6, "2026-09-21", {"Lundi du Jeûne", "", "", "", ""}},
      {"vd", 2027, 5, "2027-09-20", {"Lundi du Jeûne", "", "", "", ""}},
      {"vd", 2026, 17, "2026-12-21", {"", "", "", "Vacances d’hiver", "Vacances d’hiver"}},
      {"vd", 2027, 16, "2027-12-20", {"", "", "", "", "Vacances d’hiver"}},
      {"vd", 2026, 31, "2027-05-03", {"", "", "", "Pont de l’Ascension", "Pont de l’Ascension"}},
      {"fr", 2026, 30, "2027-05-03", {"", "", "", "Pont de l’Ascension", "Pont de l’Ascension"}},
      {"fr", 2027, 9, "2027-11-01", {"Toussaint", "", "", "", ""}},
      {"fr", 2026, 14, "2026-12-07", {"", "Immaculée Conception", "", "", ""}},
      {"fr", 2026, 33, "2027-05-24", {"", "", "", "Fête-Dieu", ""}},
      {"vd", 2026, 33, "2027-05-17", {"Lundi de Pentecôte", "", "", "", ""}},
      {"fr", 2027, 36, "2028-06-12", {"", "", "", "Fête-Dieu", ""}},
  };
  for (const PartlyClosed& c : cases) {
    SCOPED_TRACE(c.canton + " " + std::to_string(c.year) + " week " + std::to_string(c.week));
    auto cal = school_calendar(c.canton, c.year);
    ASSERT_EQ(iso_date(cal->monday(c.week)), c.monday);
    for (int d = 0; d < 5; ++d) {
      EXPECT_EQ(cal->closure(add_days(D(c.monday), d)), c.closures[d]) << "day " << d;
    }
  }
}

struct ClosureCase {
  std::string canton;
  int year;
  std::string day;
  std::string expected;
};

TEST(SchoolCalendarTest, ClosureAppliesItsTestsInOrder) {
  // The tests run in this order: before the start, weekend, named closures, then after the end.
  // 2026-08-15 is a weekend before the start and reads "Avant la rentrée", while 2026-10-10, a
  // Saturday inside the holidays, reads "Week-end". Days after the last school day read as summer
  // holidays.
  const std::vector<ClosureCase> cases = {
      {"vd", 2026, "2026-08-15", "Avant la rentrée"},  // a weekend before the year
      {"vd", 2026, "2026-08-17", ""},
      {"vd", 2026, "2026-10-10", "Week-end"},  // first day of the holidays, a Saturday
      {"vd", 2026, "2026-10-12", "Vacances d’automne"},
      {"vd", 2026, "2027-07-02", ""},  // last school day
      {"vd", 2026, "2027-07-03", "Vacances d’été"},
      {"vd", 2026, "2027-07-05", "Vacances d’été"},
      {"vd", 2026, "2027-02-08", "Relâches"},
      {"vd", 2026, "2027-04-09", "Vacances de Pâques"},
      {"fr", 2026, "2026-11-01", "Week-end"},  // Toussaint on a Sunday never shows
      {"fr", 2026, "2026-08-26", "Avant la rentrée"},
      {"fr", 2026, "2026-08-27", ""},
      {"fr", 2026, "2026-12-21", "Vacances de Noël"},
      {"fr", 2026, "2027-01-01", "Vacances de Noël"},
      {"fr", 2026, "2027-01-04", ""},
      {"fr", 2026, "2027-02-12", "Vacances de carnaval"},
      {"fr", 2027, "2028-03-03", "Vacances de carnaval"},
      {"fr", 2027, "2028-06-05", "Lundi de Pentecôte"},
      {"fr", 2027, "2028-07-07", ""},
      {"fr", 2027, "2028-07-10", "Vacances d’été"},
  };
  for (const ClosureCase& c : cases) {
    EXPECT_EQ(school_calendar(c.canton, c.year)->closure(D(c.day)), c.expected)
        << c.canton << " " << c.year << " " << c.day;
  }
}

// Valid weeks run from 1 to the calendar's count. 0, -1 and 40 throw a message naming that count
// and the school year; vd 2027 has only 38 weeks, so 39 is refused there.
TEST(SchoolCalendarTest, MondayOutOfRange) {
  auto vd26 = school_calendar("vd", 2026);
  const std::string msg26 = "Semaine scolaire hors calendrier (39 semaines en 2026–2027).";
  EXPECT_EQ(invalid_input_message([&] { vd26->monday(0); }), msg26);
  EXPECT_EQ(invalid_input_message([&] { vd26->monday(40); }), msg26);
  EXPECT_EQ(invalid_input_message([&] { vd26->monday(-1); }), msg26);
  EXPECT_EQ(iso_date(vd26->monday(39)), "2027-06-28");
  EXPECT_EQ(iso_date(vd26->monday(1)), "2026-08-17");
  EXPECT_EQ(invalid_input_message([] { school_calendar("vd", 2027)->monday(39); }),
            "Semaine scolaire hors calendrier (38 semaines en 2027–2028).");
}

TEST(SchoolCalendarTest, WeekAt) {
  // Dates before the first week give 1, and dates after the last give the last week. A holiday day
  // gives the next school week: 2026-10-14 gives 9, whose Monday is 2026-10-26. The Sunday
  // 2027-07-04 gives fr week 38, one day before week 39 starts.
  const std::vector<std::tuple<std::string, int, std::string, int>> cases = {
      {"vd", 2026, "2026-08-01", 1},  {"vd", 2026, "2026-08-23", 1},
      {"vd", 2026, "2026-08-24", 2},  {"vd", 2026, "2026-10-14", 9},
      {"vd", 2026, "2027-08-01", 39}, {"vd", 2026, "2027-07-04", 39},
      {"vd", 2027, "2020-01-01", 1},  {"vd", 2027, "2027-08-29", 1},
      {"vd", 2027, "2027-08-30", 2},  {"fr", 2026, "2027-07-04", 38},
      {"fr", 2026, "2027-07-05", 39}, {"fr", 2026, "2026-12-25", 16},
  };
  for (const auto& [canton, year, day, week] : cases) {
    EXPECT_EQ(school_calendar(canton, year)->week_at(D(day)), week)
        << canton << " " << year << " " << day;
  }
}

TEST(SchoolCalendarTest, CurrentSchoolYearChangesOnFirstAugust) {
  // The school year is the calendar year from 1 August on, and the previous one before that.
  EXPECT_EQ(current_school_year(D("2027-07-31")), 2026);
  EXPECT_EQ(current_school_year(D("2027-08-01")), 2027);
  EXPECT_EQ(current_school_year(D("2027-01-15")), 2026);
  EXPECT_EQ(current_school_year(D("2026-12-31")), 2026);
}

// For every calendar, the i-th week (counting from 0) is a Monday in its own school year, and
// week_at gives it number i + 1.
TEST(SchoolCalendarTest, EverySchoolWeekBelongsToItsYear) {
  for (const CalendarEntry& entry : CALENDARS) {
    auto cal = school_calendar(entry.canton, entry.year);
    const std::vector<Date> weeks = cal->weeks();
    for (std::size_t i = 0; i < weeks.size(); ++i) {
      EXPECT_EQ(current_school_year(weeks[i]), entry.year) << iso_date(weeks[i]);
      EXPECT_EQ(cal->week_at(weeks[i]), static_cast<int>(i + 1)) << iso_date(weeks[i]);
      EXPECT_EQ(std::chrono::weekday{std::chrono::sys_days{weeks[i]}}, std::chrono::Monday);
    }
  }
}

// Checks the table itself: each closure lies strictly between start and end, with first not after
// last, and matches its CALENDARS entry in count and name. There are exactly four pairs, and every
// CANTONS by YEARS pair is present.
TEST(SchoolCalendarTest, DataIsWellFormed) {
  std::set<std::pair<std::string_view, int>> pairs;
  for (const CalendarEntry& entry : CALENDARS) {
    SCOPED_TRACE(std::string(entry.canton) + " " + std::to_string(entry.year));
    pairs.insert({entry.canton, entry.year});
    auto cal = school_calendar(entry.canton, entry.year);
    EXPECT_EQ(cal->canton(), entry.canton);
    EXPECT_EQ(cal->year(), entry.year);
    EXPECT_EQ(iso_date(cal->start()), entry.start);
    EXPECT_EQ(iso_date(cal->end()), entry.end);
    ASSERT_EQ(cal->closures().size(), entry.closures.size());
    for (std::size_t i = 0; i < entry.closures.size(); ++i) {
      const Closure& c = cal->closures()[i];
      EXPECT_LE(c.first, c.last);
      EXPECT_LT(cal->start(), c.first);
      EXPECT_LT(c.last, cal->end());
      EXPECT_EQ(c.name, entry.closures[i].name);
    }
  }
  EXPECT_EQ(pairs.size(), 4u);
  for (const Canton& c : CANTONS) {
    for (int y : YEARS) EXPECT_TRUE(pairs.contains({c.code, y}));
  }
}

TEST(SchoolCalendarTest, UnknownPairs) {
  for (const auto& pair : std::vector<std::pair<std::string, long long>>{
           {"vd", 2028}, {"ge", 2026}, {"", 2026}, {"VD", 2026}, {"fr", 2025}}) {
    EXPECT_EQ(invalid_input_message([&pair] { school_calendar(pair.first, pair.second); }),
              kUnavailable)
        << pair.first << " " << pair.second;
  }
  // A failed lookup is not remembered, and does not disturb the carried pairs.
  EXPECT_EQ(invalid_input_message([] { school_calendar("ge", 2026); }), kUnavailable);
  EXPECT_EQ(school_calendar("vd", 2026)->weeks().size(), 39u);
}

TEST(SchoolCalendarTest, MemoServesTheSameCalendar) {
  // Two lookups of the same pair must share one object, and different pairs must not.
  auto a = school_calendar("fr", 2027);
  auto b = school_calendar("fr", 2027);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), school_calendar("vd", 2027).get());
}

// Eight threads each run 300 rounds, cycling through CALENDARS from their own offset so that
// different pairs are requested at once. Every seventh round also makes a refused lookup, which
// must throw.
TEST(SchoolCalendarTest, ManyThreadsShareTheMemo) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  std::vector<std::vector<const SchoolCalendar*>> seen(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures, &seen] {
      for (int r = 0; r < kRounds; ++r) {
        const CalendarEntry& entry = CALENDARS[(t + r) % CALENDARS.size()];
        auto cal = school_calendar(entry.canton, entry.year);
        if (cal->year() != entry.year || cal->canton() != entry.canton ||
            cal->weeks().size() < 38) {
          ++failures;
        }
        if (r % 7 == 0) {
          try {
            school_calendar("ge", 2026);
            ++failures;
          } catch (const InvalidInput&) {
          }
        }
        seen[t].push_back(cal.get());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // Four calendars were ever built, and every thread saw the same four objects.
  std::set<const SchoolCalendar*> all;
  // Exactly four distinct objects: each pair was built once and shared by all threads, and the
  // refused lookups added none.
  for (const auto& v : seen) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 4u);
}

TEST(SchoolCalendarTest, Tables) {
  EXPECT_EQ(canton_name("vd"), "Vaud");
  EXPECT_EQ(canton_name("fr"), "Fribourg");
  EXPECT_EQ(canton_name("ge"), std::nullopt);
  EXPECT_EQ(CANTONS[0].code, "vd");
  EXPECT_EQ(source_of("vd"), "https://www.vd.ch/formation/jours-feries-et-vacances-scolaires");
  EXPECT_EQ(source_of("fr"), "https://www.fr.ch/formation-et-ecoles/scolarite-obligatoire");
}

TEST(DateTextTest, ParseAndFormat) {
  EXPECT_EQ(iso_date(D("2026-08-17")), "2026-08-17");
  EXPECT_EQ(swiss_date(D("2026-08-24")), "24.08.2026");
  EXPECT_EQ(day_month(D("2026-08-24")), "24.08");
  for (std::string_view bad :
       {"2026-02-30", "2026-8-17", "2026/08/17", "", "20260817xx", "2026-08-1a", "2026-13-01"}) {
    // Only an existing date written exactly YYYY-MM-DD parses: a wrong day, a one-digit month,
    // other separators, trailing text and month 13 are all nullopt.
    EXPECT_EQ(parse_iso_date(bad), std::nullopt) << bad;
  }
  // add_days crosses a year boundary and steps back into a non-leap February.
  EXPECT_EQ(iso_date(add_days(D("2026-12-28"), 7)), "2027-01-04");
  EXPECT_EQ(iso_date(add_days(D("2027-03-01"), -1)), "2027-02-28");
}

}  // namespace
}  // namespace velumo::calendar
