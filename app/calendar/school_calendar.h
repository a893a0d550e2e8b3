#pragma once
// The official school calendars of Vaud and Fribourg for the school years 2026–2027 and
// 2027–2028, and the school-week numbering that teachers use in their lessons.
//
// A school year is named by the calendar year in which it starts (2026 is 2026–2027). A school
// week is a Monday-to-Sunday week of the school year with at least one school day from Monday
// to Friday; it is identified by its Monday and numbered from 1. Weeks closed from Monday to
// Friday have no number, so the numbers run on across holidays without gaps.
//
// Dates are civil dates (std::chrono::year_month_day); no time zone is ever involved.

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velumo::calendar {

using Date = std::chrono::year_month_day;

struct Canton {
  std::string_view code;
  std::string_view name;  // French
};

// The cantons carried, in the order in which every list of cantons shows them.
inline constexpr std::array<Canton, 2> CANTONS{{{"vd", "Vaud"}, {"fr", "Fribourg"}}};

// The school years carried, by start year.
inline constexpr std::array<int, 2> YEARS{2026, 2027};

// The name of the school year that starts in `year`: "2026–2027" (an en dash between the two
// calendar years). Every page, message and PDF names a school year this way.
std::string school_year_label(long long year);

struct Source {
  std::string_view canton;
  std::string_view url;  // the canton's official school-holiday page
};
inline constexpr std::array<Source, 2> SOURCES{{
    {"vd", "https://www.vd.ch/formation/jours-feries-et-vacances-scolaires"},
    {"fr", "https://www.fr.ch/formation-et-ecoles/scolarite-obligatoire"},
}};

// One closure of the raw data: inclusive ISO dates and the French name.
struct ClosureEntry {
  std::string_view first;
  std::string_view last;
  std::string_view name;
};

// One calendar of the raw data. The order of `closures` matters: the first closure that
// holds a day names it.
struct CalendarEntry {
  std::string_view canton;
  int year;
  std::string_view start;  // first school day, ISO
  std::string_view end;    // last school day, ISO
  std::span<const ClosureEntry> closures;
};

// The four calendars (vd 2026, vd 2027, fr 2026, fr 2027).
extern const std::array<CalendarEntry, 4> CALENDARS;

// The French name of a canton code, or nullopt for a code that is not carried.
std::optional<std::string_view> canton_name(std::string_view code);
// The official holiday page of a canton code, or nullopt.
std::optional<std::string_view> source_of(std::string_view code);

// A closure with its dates parsed.
struct Closure {
  Date first;
  Date last;
  std::string name;

  bool operator==(const Closure&) const = default;
};

// One canton's calendar for one school year. Immutable once built, hence safe to share
// between threads without locks.
class SchoolCalendar {
 public:
  // `closures` are the official ones. `school_closures` are days a school closes on its own:
  // they close and name their days like the official ones, but never change the numbering of
  // the school weeks, which stays the official one teachers write in their lessons.
  SchoolCalendar(std::string canton, int year, Date start, Date end, std::vector<Closure> closures,
                 std::vector<Closure> school_closures = {});

  const std::string& canton() const { return canton_; }
  int year() const { return year_; }
  Date start() const { return start_; }
  Date end() const { return end_; }
  const std::vector<Closure>& closures() const { return closures_; }
  const std::vector<Closure>& school_closures() const { return school_closures_; }

  // Empty on a school day; otherwise what closes the day: "Avant la rentrée" before `start`,
  // "Vacances d’été" after `end`, "Week-end" on Saturdays and Sundays (even inside holidays),
  // else the name of the first official closure that holds it, else of the first school
  // closure that holds it.
  std::string closure(Date day) const;

  // The Mondays of the school weeks, ascending (derived once, when the calendar is built).
  const std::vector<Date>& weeks() const { return weeks_; }

  // The Monday of school week `number` (1-based). Throws velumo::InvalidInput("Semaine scolaire
  // hors calendrier ({weeks} semaines en {year}–{year+1}).") when there is no such week.
  Date monday(long long number) const;

  // The number of the first school week whose Sunday is on or after `day`, or of the last
  // school week when `day` comes after it: 1 before the school year, the following school week
  // during a closed week.
  int week_at(Date day) const;

 private:
  std::string canton_;
  int year_;
  Date start_;
  Date end_;
  std::vector<Closure> closures_;
  std::vector<Closure> school_closures_;
  std::vector<Date> weeks_;

  std::string official_closure(Date day) const;
  std::vector<Date> school_weeks() const;
};

// The calendar of a canton code and start year, built once and then served from a memo of at
// most 8 calendars (least recently used dropped). Thread-safe. Throws velumo::InvalidInput(
// "Calendrier non disponible : années scolaires 2026–2027 et 2027–2028 uniquement.") for a
// pair that is not carried; failures are not remembered.
std::shared_ptr<const SchoolCalendar> school_calendar(std::string_view canton, long long year);

// The start year of the school year of `today`: the school year changes on 1 August.
int current_school_year(Date today);
// The same for the machine's current local date.
int current_school_year();

// The machine's current local date.
Date local_today();

// "2026-08-17" ↔ date. parse_iso_date gives nullopt for anything but a valid YYYY-MM-DD.
std::optional<Date> parse_iso_date(std::string_view text);
std::string iso_date(Date day);
// "17.08.2026" and "17.08", as printed on planner sheets.
std::string swiss_date(Date day);
std::string day_month(Date day);

// `day` moved by `days` days (negative to go back).
Date add_days(Date day, int days);

}  // namespace velumo::calendar
