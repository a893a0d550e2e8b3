/*
 * Builds and serves the official school calendars. school_calendar looks up a canton and start
 * year in CALENDARS through a process-wide memo, and build parses the raw ISO strings into a
 * SchoolCalendar. The constructor derives the week Mondays once, from the official closures only,
 * so that closure, monday and week_at answer from stored fields. The remaining functions parse and
 * print ISO and Swiss dates and find the school year of a date.
 */
#include "app/calendar/school_calendar.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "app/calendar/lru_cache.h"
#include "app/common/errors.h"

namespace velumo::calendar {

using std::chrono::days;
using std::chrono::sys_days;

namespace {

// "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement."
std::string unavailable_message() {
  static_assert(YEARS.size() == 2, "the message names exactly two school years");
  return "Calendrier non disponible : années scolaires " + school_year_label(YEARS[0]) + " et " +
         school_year_label(YEARS[1]) + " uniquement.";
}

// The Monday of the Monday-to-Sunday week that holds `day`.
sys_days monday_of(sys_days day) {
  // ISO weekdays run from Monday 1 to Sunday 7. A Thursday (4) steps back 3 days, and a Sunday
  // steps back 6, so a Sunday belongs to the week that began six days earlier.
  const unsigned from_monday = std::chrono::weekday{day}.iso_encoding() - 1;
  return day - days{from_monday};
}

Date parse_or_throw(std::string_view text) {
  auto parsed = parse_iso_date(text);
  // The raw data is built into the program, so a bad string is a programming error rather than
  // user input.
  if (!parsed) throw std::logic_error("bad date in calendar data: " + std::string(text));
  return *parsed;
}

std::shared_ptr<const SchoolCalendar> build(const CalendarEntry& entry) {
  std::vector<Closure> closures;
  closures.reserve(entry.closures.size());
  for (const ClosureEntry& c : entry.closures) {
    closures.push_back({parse_or_throw(c.first), parse_or_throw(c.last), std::string(c.name)});
  }
  return std::make_shared<const SchoolCalendar>(std::string(entry.canton), entry.year,
                                                parse_or_throw(entry.start),
                                                parse_or_throw(entry.end), std::move(closures));
}

// Only the four carried pairs ever enter, so once built a calendar stays for the process.
LruCache<std::pair<std::string, long long>, SchoolCalendar>& memo() {
  static LruCache<std::pair<std::string, long long>, SchoolCalendar> cache(8);
  return cache;
}

}  // namespace

std::optional<std::string_view> canton_name(std::string_view code) {
  for (const Canton& c : CANTONS) {
    if (c.code == code) return c.name;
  }
  return std::nullopt;
}

std::optional<std::string_view> source_of(std::string_view code) {
  for (const Source& s : SOURCES) {
    if (s.canton == code) return s.url;
  }
  return std::nullopt;
}

// weeks_ is declared after every field that school_weeks reads, so its initializer runs last.
// Declaring it earlier would make school_weeks read members that are not yet initialized.
SchoolCalendar::SchoolCalendar(std::string canton, int year, Date start, Date end,
                               std::vector<Closure> closures, std::vector<Closure> school_closures)
    : canton_(std::move(canton)),
      year_(year),
      start_(start),
      end_(end),
      closures_(std::move(closures)),
      school_closures_(std::move(school_closures)),
      weeks_(school_weeks()) {}

std::string SchoolCalendar::closure(Date day) const {
  // Official reasons, including before start, after end and weekends, take priority; school
  // closures only name weekdays that are otherwise open.
  std::string official = official_closure(day);
  if (!official.empty()) return official;
  for (const Closure& c : school_closures_) {
    if (c.first <= day && day <= c.last) return c.name;
  }
  return {};
}

std::string SchoolCalendar::official_closure(Date day) const {
  if (day < start_) return "Avant la rentrée";
  if (day > end_) return "Vacances d’été";
  const unsigned wd = std::chrono::weekday{sys_days{day}}.iso_encoding();
  if (wd >= 6) return "Week-end";
  // Closures are checked in data order, so when two overlap, the first one names the day.
  for (const Closure& c : closures_) {
    if (c.first <= day && day <= c.last) return c.name;
  }
  return {};
}

std::vector<Date> SchoolCalendar::school_weeks() const {
  std::vector<Date> result;
  // The loop starts at the Monday of the week holding `start_`. Days before the start read as
  // "Avant la rentrée", so that week counts only if a weekday from the start onwards is open.
  for (sys_days m = monday_of(sys_days{start_}); m <= sys_days{end_}; m += days{7}) {
    for (int d = 0; d < 5; ++d) {
      // One open weekday is enough: a week closed Monday to Thursday but open on Friday still gets
      // a number.
      if (official_closure(Date{m + days{d}}).empty()) {
        result.emplace_back(m);
        break;
      }
    }
  }
  return result;
}

Date SchoolCalendar::monday(long long number) const {
  const std::vector<Date>& mondays = weeks_;
  // Valid numbers run from 1 to the week count; 0 or count + 1 throws.
  if (number < 1 || number > static_cast<long long>(mondays.size())) {
    throw InvalidInput("Semaine scolaire hors calendrier (" + std::to_string(mondays.size()) +
                       " semaines en " + school_year_label(year_) + ").");
  }
  return mondays[static_cast<std::size_t>(number - 1)];
}

int SchoolCalendar::week_at(Date day) const {
  const std::vector<Date>& mondays = weeks_;
  for (std::size_t i = 0; i < mondays.size(); ++i) {
    // Compares the week's Sunday (Monday + 6) with `day`, so a day inside a closed holiday week
    // maps to the next school week. After the last week the count is returned, which is 0 when
    // there are no weeks.
    if (sys_days{mondays[i]} + days{6} >= sys_days{day}) return static_cast<int>(i + 1);
  }
  return static_cast<int>(mondays.size());
}

std::shared_ptr<const SchoolCalendar> school_calendar(std::string_view canton, long long year) {
  // The lambda runs under the memo's lock. Its throw for a pair that is not carried leaves the
  // memo unchanged, so each later request throws again.
  return memo().get_or_make({std::string(canton), year}, [&] {
    for (const CalendarEntry& entry : CALENDARS) {
      if (entry.canton == canton && entry.year == year) return build(entry);
    }
    throw InvalidInput(unavailable_message());
  });
}

std::string school_year_label(long long year) {
  return std::to_string(year) + "–" + std::to_string(year + 1);
}

int current_school_year(Date today) {
  const int year = static_cast<int>(today.year());
  // August or later belongs to the school year starting that calendar year; a July date of year Y
  // gives Y − 1.
  return static_cast<unsigned>(today.month()) >= 8 ? year : year - 1;
}

int current_school_year() { return current_school_year(local_today()); }

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date{std::chrono::year{local.tm_year + 1900},
              std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::optional<Date> parse_iso_date(std::string_view text) {
  // Only exactly ten characters with dashes at positions 4 and 7 are accepted, so
  // "2026-8-17"-style forms without padding are rejected.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  Date date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
            std::chrono::day{static_cast<unsigned>(*d)}};
  // ok() rejects month 13, day 31 in a 30-day month, and 29 February outside leap years.
  if (!date.ok()) return std::nullopt;
  return date;
}

namespace {
std::string two(unsigned v) {
  // Keeps only the last two digits, zero-padded: 5 gives "05".
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}
std::string four(int v) {
  std::string s = std::to_string(v);
  // Non-negative years are padded to four digits (987 gives "0987"); negative years are left as
  // they are.
  if (v >= 0 && s.size() < 4) s.insert(0, 4 - s.size(), '0');
  return s;
}
}  // namespace

std::string iso_date(Date day) {
  return four(static_cast<int>(day.year())) + "-" + two(static_cast<unsigned>(day.month())) + "-" +
         two(static_cast<unsigned>(day.day()));
}

std::string swiss_date(Date day) {
  return day_month(day) + "." + four(static_cast<int>(day.year()));
}

std::string day_month(Date day) {
  return two(static_cast<unsigned>(day.day())) + "." + two(static_cast<unsigned>(day.month()));
}

// Going through sys_days lets month and year boundaries roll over correctly.
Date add_days(Date day, int count) { return Date{sys_days{day} + days{count}}; }

}  // namespace velumo::calendar
