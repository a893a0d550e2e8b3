#pragma once
// The calendars of one data folder: the ones Velumo carries, the school years the teacher
// added, and her school's own closures laid over both. This is the one place where the
// planner's pages obtain a calendar and their list of school years.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/own_calendar/added_years.h"

namespace velumo::own_calendar {

// Built once per request from the files of the data folder (another computer may change them
// at any time), then immutable: safe to share between threads.
class Calendars {
 public:
  // The calendars Velumo carries, without added years or closures.
  Calendars() = default;
  // Reads "calendriers.json" and the closures of "semainier.json" in `root` now.
  explicit Calendars(const std::filesystem::path& root);
  Calendars(std::vector<AddedYear> added, std::vector<SchoolClosure> closures);

  // The calendar of `canton` for the school year starting in `year`, with the school's
  // closures of that canton. A carried year wins over an added one. Throws
  // velumo::InvalidInput for a pair that neither Velumo nor the teacher provides, naming the
  // school years that the canton has ("Calendrier non disponible : années scolaires
  // 2026–2027, 2027–2028 et 2028–2029 uniquement."); without added years of that canton, this
  // is calendar::school_calendar's message.
  std::shared_ptr<const calendar::SchoolCalendar> calendar(std::string_view canton,
                                                           long long year) const;

  // The start years that `canton` has a calendar for, ascending.
  std::vector<int> years(std::string_view canton) const;

  const std::vector<AddedYear>& added() const { return added_; }
  const std::vector<SchoolClosure>& closures() const { return closures_; }

 private:
  std::vector<AddedYear> added_;
  std::vector<SchoolClosure> closures_;
  // Built in the constructor, only where the school closes days of its own or a year was added.
  std::map<std::pair<std::string, long long>, std::shared_ptr<const calendar::SchoolCalendar>>
      built_;
};

// The calendars Velumo carries, shared.
const Calendars& builtin_calendars();

}  // namespace velumo::own_calendar
