#pragma once
// School years that the teacher adds beyond the ones Velumo carries, and the days her school
// closes on its own. Both arrive as JSON (typed in, read from an iCalendar file, or stored in
// the data folder) and are checked here before anything uses them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/calendar/school_calendar.h"

namespace velumo::own_calendar {

using calendar::Closure;
using calendar::Date;

// A school year added by the teacher, in the form of the built-in ones.
struct AddedYear {
  std::string canton;
  int year = 0;  // the calendar year in which it starts
  Date start;    // first school day
  Date end;      // last school day
  std::vector<Closure> closures;

  bool operator==(const AddedYear&) const = default;
};

// A day or a run of days that one school of `canton` closes on its own.
struct SchoolClosure {
  std::string canton;
  Date first;
  Date last;
  std::string name;

  bool operator==(const SchoolClosure&) const = default;
};

// The fewest school weeks a school year may have.
inline constexpr int MIN_SCHOOL_WEEKS = 36;

// Whether Velumo carries the school year `year` of `canton` itself.
bool is_builtin(std::string_view canton, long long year);

// Reads and checks {"canton", "year", "start", "end", "closures": [{"first", "last", "name"}]}.
// Throws velumo::InvalidInput with a French message at the first fault, in this order: the
// canton, the year (a whole number, not one Velumo carries), the two days (dates, first not
// after last, the first in `year` and the last in the following calendar year, the first a
// weekday), each closure (a name, dates, first not after last, inside the school year), two
// closures overlapping, fewer than MIN_SCHOOL_WEEKS school weeks.
AddedYear added_year_from_json(const nlohmann::ordered_json& body);

// The same object as added_year_from_json reads (dates as ISO texts).
nlohmann::ordered_json added_year_json(const AddedYear& year);

// The calendar of an added year, with no school closures.
calendar::SchoolCalendar calendar_of(const AddedYear& year);

// Reads and checks the closures of `canton`: a list of {"first", "last", "name"}. Throws
// velumo::InvalidInput for an unknown canton, a closure without a name, a date that is not
// one, or a first day after the last.
std::vector<SchoolClosure> school_closures_from_json(const nlohmann::ordered_json& canton,
                                                     const nlohmann::ordered_json& closures);

// {"canton", "first", "last", "name"}, the form stored in "semainier.json".
nlohmann::ordered_json school_closure_json(const SchoolClosure& closure);

// "samedi 19.08.2028".
std::string day_with_name(Date day);

}  // namespace velumo::own_calendar
