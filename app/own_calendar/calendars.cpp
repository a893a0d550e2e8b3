/*
 * Builds, once at construction, a map from canton and start year to a school calendar, and answers
 * lookups from it. A carried year gets its own calendar only when the school's closures of that
 * canton touch its days. An added year that is not carried gets one with those closures. A lookup
 * tries that map first, then falls back to the shared carried calendars, and throws when only
 * added years could have served.
 */
#include "app/own_calendar/calendars.h"

#include <algorithm>
#include <set>

#include "app/common/errors.h"
#include "app/own_calendar/stored.h"

namespace velumo::own_calendar {
namespace {

// The closures of `canton` that touch the days from `start` to `end`.
std::vector<calendar::Closure> closures_of(const std::vector<SchoolClosure>& closures,
                                           std::string_view canton, calendar::Date start,
                                           calendar::Date end) {
  std::vector<calendar::Closure> out;
  for (const SchoolClosure& c : closures) {
    // A closure touches the range when it starts by `end` and ends from `start` on, so a closure
    // whose last day is `start` still counts.
    if (c.canton == canton && c.first <= end && start <= c.last) {
      out.push_back({c.first, c.last, c.name});
    }
  }
  return out;
}

// "années scolaires 2026–2027, 2027–2028 et 2028–2029".
std::string school_years_text(const std::vector<int>& years) {
  std::string text = years.size() == 1 ? "année scolaire " : "années scolaires ";
  for (std::size_t i = 0; i < years.size(); ++i) {
    // For 2026, 2027, 2028 this puts ", " before the second label and " et " before the last; a
    // single year gets no separator.
    if (i > 0) text += i + 1 == years.size() ? " et " : ", ";
    text += calendar::school_year_label(years[i]);
  }
  return text;
}

}  // namespace

Calendars::Calendars(const std::filesystem::path& root)
    : Calendars(read_added_years(root), read_school_closures(root)) {}

Calendars::Calendars(std::vector<AddedYear> added, std::vector<SchoolClosure> closures)
    : added_(std::move(added)), closures_(std::move(closures)) {
  for (const calendar::CalendarEntry& entry : calendar::CALENDARS) {
    const auto official = calendar::school_calendar(entry.canton, entry.year);
    std::vector<calendar::Closure> own =
        closures_of(closures_, entry.canton, official->start(), official->end());
    if (own.empty()) continue;  // the shared built-in calendar serves as it is
    built_[{std::string(entry.canton), entry.year}] =
        std::make_shared<const calendar::SchoolCalendar>(official->canton(), official->year(),
                                                         official->start(), official->end(),
                                                         official->closures(), std::move(own));
  }
  for (const AddedYear& year : added_) {
    // A carried year wins, so an added entry for the same pair is never built.
    if (is_builtin(year.canton, year.year)) continue;
    // try_emplace keeps the first added entry if `added` names a pair twice.
    built_.try_emplace({year.canton, year.year},
                       std::make_shared<const calendar::SchoolCalendar>(
                           year.canton, year.year, year.start, year.end, year.closures,
                           closures_of(closures_, year.canton, year.start, year.end)));
  }
}

std::shared_ptr<const calendar::SchoolCalendar> Calendars::calendar(std::string_view canton,
                                                                    long long year) const {
  auto it = built_.find({std::string(canton), year});
  if (it != built_.end()) return it->second;
  // Only added years that are not carried make the canton's own message apply.
  const bool has_added = std::any_of(added_.begin(), added_.end(), [&](const AddedYear& y) {
    return y.canton == canton && !is_builtin(y.canton, y.year);
  });
  // Without added years the calendar module's own message names the carried years.
  if (!has_added || is_builtin(canton, year)) return calendar::school_calendar(canton, year);
  // Reached only for a pair that is not carried, in a canton that has added years, none of them
  // for `year`.
  throw InvalidInput("Calendrier non disponible : " + school_years_text(years(canton)) +
                     " uniquement.");
}

std::vector<int> Calendars::years(std::string_view canton) const {
  // The set drops years both carried and added and yields them ascending.
  std::set<int> years;
  for (const calendar::CalendarEntry& entry : calendar::CALENDARS) {
    if (entry.canton == canton) years.insert(entry.year);
  }
  for (const AddedYear& year : added_) {
    if (year.canton == canton) years.insert(year.year);
  }
  return {years.begin(), years.end()};
}

const Calendars& builtin_calendars() {
  // Built on the first call, without added years or closures.
  static const Calendars calendars;
  return calendars;
}

}  // namespace velumo::own_calendar
