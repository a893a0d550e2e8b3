#pragma once
// Moving lessons on the planner: one lesson to another slot, a whole sequence by some school
// weeks, sequences into the next school year, and taking any of these back. Only the four placement
// fields of a lesson's general section change ("week_number", "planning_year", "planning_day",
// "planning_period"); every write goes through LessonStore::save with the revision read, so the
// previous version is archived and a file changed by another writer is never overwritten.

#include <array>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/common/errors.h"
#include "app/own_calendar/calendars.h"
#include "app/planner/settings.h"

namespace velumo::lessons {
class LessonStore;
}

namespace velumo::planner {

// The fields that a move writes, in the order in which the lesson file keeps them.
inline constexpr std::array<std::string_view, 4> PLACEMENT_FIELDS{
    "week_number", "planning_year", "planning_day", "planning_period"};

// The largest shift, either way: more school weeks than any school year has.
inline constexpr int MAX_SHIFT = 60;
// The refusal of a shift by 0 weeks or by more than MAX_SHIFT.
inline constexpr std::string_view BAD_SHIFT =
    "Décalage invalide : un nombre entier de semaines, autre que zéro, est attendu.";

// One lesson file written by a move, a shift or an undo.
struct MovedLesson {
  std::string slug;
  std::string title;     // the lesson's title, for messages
  std::string revision;  // the revision of the file as the write left it
  // The placement fields as the file held them before the write, absent ones absent.
  nlohmann::ordered_json before = nlohmann::ordered_json::object();
};

// A cell of the planner: school week `week` of the school year `year` in `canton`'s calendar,
// day key `day`, period `period`.
struct Slot {
  std::string canton;
  long long year = 0;
  long long week = 0;
  std::string day;
  long long period = 0;
};

// Whether a lesson may be put in `slot` with the grid of `settings`. Throws InvalidInput
// carrying the reason in French: the calendar's message (unknown canton or year, week out of
// range), "Jour invalide.", the day's closure, official or the school's own ("Mardi 08.12 :
// Immaculée Conception, pas d’école ce jour-là."), "Période hors de la grille (…)",
// "Mercredi après-midi désactivé…". The calendar is taken from `calendars`.
void check_slot(const Slot& slot, const PlannerSettings& settings,
                const own_calendar::Calendars& calendars = own_calendar::builtin_calendars());

struct MoveResult {
  MovedLesson moved;
  std::string sequence;            // the lesson's sequence name ("" without sequence)
  bool stopped_following = false;  // its week came from lesson 1 until now
  int followers = 0;               // for lesson 1: the lessons whose week comes from it
  std::string message;             // the French confirmation
};

// Puts lesson `slug`, read at `revision`, in `slot` (checked first, as check_slot). The lesson
// gets its own four placement fields. Throws InvalidInput (slot, validation), RevisionConflict
// (file changed or gone), or a file-system error; nothing is written on failure.
MoveResult move_lesson(
    const lessons::LessonStore& store, const std::filesystem::path& archives, std::string_view slug,
    std::string_view revision, const Slot& slot, const PlannerSettings& settings,
    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars());

struct ShiftResult {
  std::vector<MovedLesson> moved;  // lesson 1 first, then the others in list order
  std::string message;
};

// A shift or a carry that met a conflict after some lessons were written: `moved` were shifted, the
// lessons named in `unchanged` (slugs) were not. The message says which.
class ShiftInterrupted : public RevisionConflict {
 public:
  ShiftInterrupted(const std::string& message, std::vector<MovedLesson> moved,
                   std::vector<std::string> unchanged)
      : RevisionConflict(message), moved(std::move(moved)), unchanged(std::move(unchanged)) {}
  std::vector<MovedLesson> moved;
  std::vector<std::string> unchanged;
};

// A shift or a carry that the disk stopped (a write refused, a full disk, a file or folder in the
// way) after some lessons were written: `moved` were shifted, the lessons named in `unchanged`
// (slugs) were not. The message names the lesson and the fault and says which moved.
class ShiftDiskFailure : public std::runtime_error {
 public:
  ShiftDiskFailure(const std::string& message, std::vector<MovedLesson> moved,
                   std::vector<std::string> unchanged)
      : std::runtime_error(message), moved(std::move(moved)), unchanged(std::move(unchanged)) {}
  std::vector<MovedLesson> moved;
  std::vector<std::string> unchanged;
};

// Moves the sequence `sequence` of subject `subject` (both exactly as the planner names them)
// by `weeks` school weeks (any whole number but 0, at most MAX_SHIFT either way; the weeks
// closed for holidays have no number and are thus skipped): lesson 1's week and the week of every
// other lesson of the sequence that sets its own. `year` is the school year shown, taken for
// lessons whose sequence names none; `canton` the calendar whose school weeks are counted. Every
// lesson is read and its new week checked before the first write: on any failure (no single lesson
// 1, no week, a week outside the school year, a file unreadable or gone) InvalidInput or
// RevisionConflict and nothing written. A conflict after the first write throws
// ShiftInterrupted, a file-system failure after it ShiftDiskFailure (one on the first write
// is thrown as it is: nothing moved). `before_write`, when given, is called with each slug just
// before its write (tests use it to play another writer). Weeks are counted in `calendars`.
ShiftResult shift_sequence(
    const lessons::LessonStore& store, const std::filesystem::path& archives,
    std::string_view canton, long long year, std::string_view sequence, std::string_view subject,
    int weeks, const std::function<void(const std::string&)>& before_write = {},
    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars());

// A sequence of a subject, both exactly as the planner names them.
struct SequenceKey {
  std::string sequence;
  std::string subject;
  bool operator==(const SequenceKey&) const = default;
};

// Where one lesson of a carried sequence falls in the next school year.
struct CarriedLesson {
  std::string slug;
  std::string title;
  SequenceKey sequence;
  std::optional<long long> number;  // its lesson number
  std::optional<int> week;          // its school week there, none when it has none
  std::optional<calendar::Date> monday;
  std::string day;  // as the lesson gives it (or its lesson 1), maybe empty
  std::optional<long long> period;
  // Empty, or why the sequence cannot be carried: the lesson would fall on a closed day or
  // beyond the last school week, or its week or year is not a number.
  std::string warning;
};

struct CarryResult {
  std::vector<MovedLesson> moved;      // empty for a dry run
  std::vector<CarriedLesson> lessons;  // sequence by sequence, each in lesson-number order
  std::string message;                 // the French confirmation; empty for a dry run
};

// "Le calendrier 2028–2029 n’est pas encore disponible." for the school year `year`.
std::string calendar_missing(long long year);

// Carries `sequences` from the school year `year` of `canton` into the next one: every lesson
// of them that holds its own "planning_year" or its own "week_number" keeps its week number and
// gets the school year after the one it sits in (lessons whose week comes from lesson 1 follow
// it). `lessons` tells where every lesson that sits in a week now would fall, with a warning
// where it cannot. With `dry_run` nothing is written. Otherwise every lesson is read and
// checked before the first write: a warning, an unknown sequence or a file unreadable or gone
// throws InvalidInput or RevisionConflict and writes nothing; a failure after the first write
// throws ShiftInterrupted or ShiftDiskFailure as a shift does. Throws InvalidInput with
// calendar_missing() when the next school year has no calendar in `calendars`.
CarryResult carry_sequences(
    const lessons::LessonStore& store, const std::filesystem::path& archives,
    std::string_view canton, long long year, const std::vector<SequenceKey>& sequences,
    bool dry_run, const std::function<void(const std::string&)>& before_write = {},
    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars());

struct UndoResult {
  std::vector<MovedLesson> restored;  // `before` holds what the undo replaced
  std::vector<MovedLesson> skipped;   // changed by another writer since: left alone
  std::string message;
};

// Writes back the `before` fields of each change (absent ones removed) at the change's
// revision, latest change first. A file that another writer changed or removed meanwhile is
// skipped and named in the message. Throws InvalidInput when a `before` holds anything but
// placement fields with text or whole-number values.
UndoResult undo_moves(const lessons::LessonStore& store, const std::filesystem::path& archives,
                      const std::vector<MovedLesson>& changes);

}  // namespace velumo::planner
