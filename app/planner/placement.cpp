/*
 * Builds lesson records from the store's listing and resolves each record to a Placement.
 * records_from_rows reuses general sections the listing already validated, re-reads the others,
 * and turns InvalidInput and NotFound into warnings. resolve first groups records by subject,
 * sequence and, for lessons without sequence, slug. It then gives each member its Monday, day and
 * period, from its own fields or from the group's single lesson 1. Each step of finding a Monday
 * throws WeekNotFound, which one catch per lesson turns into its problem, so a bad week never
 * escapes resolve.
 */
#include "app/planner/placement.h"

#include <map>
#include <optional>
#include <tuple>

#include "app/common/errors.h"
#include "app/lessons/general_section.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/planner/numbers.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;

// Used whenever a year or week cannot be read as a whole number.
constexpr std::string_view kBadWeekOrYear = "Semaine ou année invalide";

// The failure of one step of finding a lesson's Monday: the message that becomes its problem.
struct WeekNotFound {
  std::string message;
};

// Turns an unreadable number into WeekNotFound, so resolve's single catch records it as the
// lesson's problem.
long long read_or_fail_text(std::string_view text) {
  auto v = read_whole_number_text(text);
  if (!v) throw WeekNotFound{std::string(kBadWeekOrYear)};
  return *v;
}

long long read_or_fail(const Json& value) {
  auto v = read_whole_number(value);
  if (!v) throw WeekNotFound{std::string(kBadWeekOrYear)};
  return *v;
}

// Re-throws the calendar's InvalidInput with its own message, for example for an unknown canton or
// year, so that it becomes a problem too instead of ending the whole resolve.
std::shared_ptr<const calendar::SchoolCalendar> calendar_or_fail(
    const own_calendar::Calendars& calendars, std::string_view canton, long long year) {
  try {
    return calendars.calendar(canton, year);
  } catch (const InvalidInput& e) {
    throw WeekNotFound{e.what()};
  }
}

Date monday_or_fail(const calendar::SchoolCalendar& cal, long long week) {
  try {
    return cal.monday(week);
  } catch (const InvalidInput& e) {
    throw WeekNotFound{e.what()};
  }
}

// One record within a group. `record` points into resolve's `records` vector and is used only
// while that call runs. `number` is the lesson number as number_text reads it.
struct Member {
  const LessonRecord* record;
  lessons::GeneralSection general;
  std::string sequence_name;
  std::optional<long long> number;
};

}  // namespace

LessonRecords records_from_rows(const lessons::LessonStore& store,
                                const std::vector<lessons::LessonSummary>& rows) {
  LessonRecords result;
  result.records.reserve(rows.size());
  for (const lessons::LessonSummary& row : rows) {
    // A valid row carries the general section that the listing has just read and validated.
    // The others are read once more, so that a file that exists but cannot be opened still
    // ends the request instead of passing for an invalid lesson.
    if (row.general) {
      result.records.push_back({row.slug, *row.general, row.revision});
      continue;
    }
    try {
      // Two fields only, so revision stays empty: the bytes it was re-read from are unknown here.
      result.records.push_back({row.slug, store.read_general(row.slug)});
    } catch (const InvalidInput&) {
      result.warnings.push_back("Fiche illisible : " + row.slug);
    } catch (const NotFound&) {
      result.warnings.push_back("Fiche illisible : " + row.slug);
    }
  }
  return result;
}

LessonRecords records_from_store(const lessons::LessonStore& store) {
  // The store's list is taken once, and every row of it is handed on.
  return records_from_rows(store, store.list());
}

std::vector<Placement> resolve(const std::vector<LessonRecord>& records, long long fallback_year,
                               std::string_view canton, const own_calendar::Calendars& calendars) {
  // Groups in the order of their first lesson.
  std::vector<std::vector<Member>> groups;
  // Maps a group key to its index in `groups`. Lessons of one sequence share an empty slug part.
  // Example: "Maths"/"Fractions" lessons a and b share ("Maths", "Fractions", ""), while
  // NO_SEQUENCE lessons c and d get keys ending in "c" and "d" and stay apart.
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> group_of;
  for (const LessonRecord& record : records) {
    const auto general = lessons::GeneralSection::of_mapping(record.general);
    auto [sequence, lesson_number] = lessons::organization(general);
    std::string slug_part = sequence == lessons::NO_SEQUENCE ? record.slug : std::string();
    auto key = std::make_tuple(std::string(general.subject.text()), sequence, std::move(slug_part));
    // try_emplace stores groups.size() only for a new key, and emplace_back then creates that
    // group, so the stored index is always valid.
    auto [it, added] = group_of.try_emplace(std::move(key), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(
        {&record, general, std::move(sequence), number_text(lesson_number)});
  }

  std::vector<Placement> placements;
  placements.reserve(records.size());
  for (const std::vector<Member>& group : groups) {
    const lessons::GeneralSection* anchor = nullptr;
    // A group has an anchor only when exactly one member is numbered 1. With none, or with
    // duplicates, kNoAnchor is used, and its blank week and day mean nothing can be inherited.
    int ones = 0;
    for (const Member& m : group) {
      if (m.number == 1) {
        ++ones;
        anchor = &m.general;
      }
    }
    // Static, so that the reference taken below outlives every loop pass.
    static const lessons::GeneralSection kNoAnchor;
    const lessons::GeneralSection& anchor_general = ones == 1 ? *anchor : kNoAnchor;

    for (const Member& m : group) {
      const lessons::GeneralSection& general = m.general;
      Placement p;
      p.slug = m.record->slug;
      p.sequence = m.sequence_name == lessons::NO_SEQUENCE ? std::string(general.title.text())
                                                           : m.sequence_name;
      p.number = m.number;
      p.standalone = m.sequence_name == lessons::NO_SEQUENCE;
      p.subject = general.subject.text();
      p.domain = lessons::domain_for(p.subject);

      const std::string explicit_week(trim_space(general.week_number.spelled()));
      const std::string anchor_week_text(trim_space(anchor_general.week_number.spelled()));
      // An unnumbered lesson with no week of its own gets neither a Monday nor a problem.
      const bool has_base_week = !explicit_week.empty() || (m.number && !anchor_week_text.empty());
      const Json& hidden = general.planning_hidden.value();
      // Only a JSON true hides a lesson; the text "true" does not.
      const bool is_hidden = hidden.is_boolean() && hidden.get<bool>();

      if (has_base_week && !is_hidden) {
        try {
          // The anchor's year when it names one, else the year being viewed.
          auto anchor_year = [&]() -> long long {
            return anchor_general.planning_year.is_set()
                       ? read_or_fail(anchor_general.planning_year.value())
                       : fallback_year;
          };
          // A lesson's own week wins. Its year is its own, else the anchor's, else fallback_year.
          if (!explicit_week.empty()) {
            const long long year = general.planning_year.is_set()
                                       ? read_or_fail(general.planning_year.value())
                                       : anchor_year();
            auto cal = calendar_or_fail(calendars, canton, year);
            const long long week = read_or_fail_text(explicit_week);
            p.monday = monday_or_fail(*cal, week);
          } else {
            auto cal = calendar_or_fail(calendars, canton, anchor_year());
            const long long w = read_or_fail_text(anchor_week_text);
            // Lesson n falls n − 1 weeks after the anchor: anchor week 10 and lesson 3 give week
            // 12. saturating_add keeps a huge sum a valid long long for monday_or_fail to judge.
            p.monday = monday_or_fail(*cal, saturating_add(w, *m.number - 1));
          }
        } catch (const WeekNotFound& failure) {
          p.problem = failure.message;
        }
      }

      // A numbered lesson with no day of its own takes the anchor's day, or kNoAnchor's when there
      // is no anchor.
      if (general.planning_day.is_set()) {
        p.day = general.planning_day.spelled();
      } else if (m.number) {
        p.day = anchor_general.planning_day.spelled();
      }
      if (general.planning_period.is_set()) {
        p.period = number(general.planning_period.value());
      } else if (m.number) {
        p.period = number(anchor_general.planning_period.value());
      }
      // True only when a Monday was actually found through the anchor's week.
      p.inherited_week = p.monday.has_value() && explicit_week.empty();
      placements.push_back(std::move(p));
    }
  }
  return placements;
}

}  // namespace velumo::planner
