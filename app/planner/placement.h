#pragma once
// Placement resolution: where each lesson falls in the week plan (the Monday of its school
// week, its day and its period), or why its week cannot be found.
//
// Lessons are grouped by (subject as written, sequence name, and the slug for lessons without
// sequence). Lesson 1 of a group, when there is exactly one, is its anchor: a numbered lesson
// that leaves its week blank falls n − 1 school weeks after the anchor's week, in the anchor's
// school year, and takes the anchor's day and period where it leaves its own blank. Nothing
// received is ever written back to a lesson file.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/own_calendar/calendars.h"

namespace velumo::lessons {
class LessonStore;
struct LessonSummary;
}  // namespace velumo::lessons

namespace velumo::planner {

using calendar::Date;

// A lesson number or period number: the first run of (Unicode) digits of "3", "03", "3/8" or
// " 3 / 8 ", or of a whole number; nullopt for absent, empty, zero, negative, fractional,
// boolean or any other form ("3a", "L3", "3/", "0/8"). Very long digit runs saturate.
std::optional<long long> number(const nlohmann::ordered_json& value);
std::optional<long long> number_text(std::string_view text);

// One lesson as resolution sees it: its slug and its general section as read from its file.
struct LessonRecord {
  std::string slug;
  nlohmann::ordered_json general;
  std::string revision{};  // of the bytes the general section was read from; empty if unknown
};

// Where one lesson falls.
struct Placement {
  std::string slug;
  std::string sequence;             // the sequence name, or the title of a lesson without sequence
  std::optional<long long> number;  // the lesson number
  std::string subject;              // as written, empty when absent
  std::string domain;               // "languages", "maths", "world" or "other"
  std::optional<Date> monday;       // none: no week, hidden, or week not found
  std::string day;                  // a day key, possibly empty or not a key at all
  std::optional<long long> period;
  std::string problem;          // empty, or why no week was found (French)
  bool inherited_week = false;  // the week came from lesson 1
  bool standalone = false;      // a lesson without sequence, grouped on its own

  bool operator==(const Placement&) const = default;
};

struct LessonRecords {
  std::vector<LessonRecord> records;  // in the order of the store's lesson list
  std::vector<std::string> warnings;  // "Fiche illisible : {slug}"
};

// Reads every lesson of the store's list. A lesson that has a bad name, vanished, is not YAML
// or fails the schema becomes a warning; any other failure (a file that exists but cannot be
// opened) propagates.
LessonRecords records_from_store(const lessons::LessonStore& store);

// The same for a lesson list that the caller has just taken from `store`: valid rows give
// their records from what the listing read, the others are read again as above.
LessonRecords records_from_rows(const lessons::LessonStore& store,
                                const std::vector<lessons::LessonSummary>& rows);

// One Placement per record, group by group (groups in the order of their first lesson,
// lessons in input order within a group). `fallback_year` is the school year of lessons whose
// sequence names none; `canton` a canton code; weeks are found in `calendars`. Never throws
// on a lesson's account: a week that cannot be found becomes the Placement's `problem`
// ("Semaine ou année invalide", or the calendar's own message).
std::vector<Placement> resolve(
    const std::vector<LessonRecord>& records, long long fallback_year, std::string_view canton,
    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars());

}  // namespace velumo::planner
