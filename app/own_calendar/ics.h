#pragma once
// School years read from an iCalendar file as the cantons publish their school holidays.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace velumo::own_calendar {

// The school years that a file gives, as the bodies added_year_from_json reads (not checked
// yet), and what was left out.
struct IcsYears {
  std::vector<nlohmann::ordered_json> years;  // ascending
  std::vector<std::string> notes;             // French, one per year left out
};

// Reads the events of `text` (iCalendar). All-day events cover their days (DTEND excluded);
// events with a time cover the days they touch in Swiss time (Europe/Zurich). Events whose
// name speaks of summer (the word "été" in any case, "Sommer", "summer") are summer holidays:
// the first weekday after one and the last weekday before the next frame a school year, so a
// file with n summer holidays gives n − 1 years. The other events inside a year become its
// closures, named by their SUMMARY, cut to the year. Events that overlap or touch make one
// closure named by the first, followed by " · " and the name of each one that reaches further;
// an event that only repeats days already covered adds nothing.
// A year that Velumo carries itself is left out with a note. Throws velumo::InvalidInput for a
// file that is not iCalendar, or that gives no year.
IcsYears years_from_ics(std::string_view canton, std::string_view text);

}  // namespace velumo::own_calendar
