#include "app/planner/placement.h"

#include <map>
#include <optional>
#include <tuple>

#include "app/common/errors.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/planner/general_fields.h"
#include "app/planner/numbers.h"
#include "lib/yaml/yaml.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kBadWeekOrYear = "Semaine ou année invalide";

const Json& null_json() {
  static const Json null;
  return null;
}

// The failure of one step of finding a lesson's Monday: the message that becomes its problem.
struct WeekNotFound {
  std::string message;
};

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

std::shared_ptr<const calendar::SchoolCalendar> calendar_or_fail(std::string_view canton,
                                                                 long long year) {
  try {
    return calendar::school_calendar(canton, year);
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

struct Member {
  const LessonRecord* record;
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
      result.records.push_back({row.slug, *row.general});
      continue;
    }
    try {
      result.records.push_back({row.slug, store.read_general(row.slug)});
    } catch (const InvalidInput&) {
      result.warnings.push_back("Fiche illisible : " + row.slug);
    } catch (const NotFound&) {
      result.warnings.push_back("Fiche illisible : " + row.slug);
    } catch (const yaml::SyntaxError&) {
      result.warnings.push_back("Fiche illisible : " + row.slug);
    }
  }
  return result;
}

LessonRecords records_from_store(const lessons::LessonStore& store) {
  return records_from_rows(store, store.list());
}

std::vector<Placement> resolve(const std::vector<LessonRecord>& records, long long fallback_year,
                               std::string_view canton) {
  // Groups in the order of their first lesson.
  std::vector<std::vector<Member>> groups;
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> group_of;
  for (const LessonRecord& record : records) {
    auto [sequence, lesson_number] = lessons::LessonStore::_organization(record.general);
    const Json& subject = member(record.general, "subject");
    std::string slug_part = sequence == lessons::NO_SEQUENCE ? record.slug : std::string();
    auto key = std::make_tuple(subject.is_string() ? subject.get<std::string>() : std::string(),
                               sequence, std::move(slug_part));
    auto [it, added] = group_of.try_emplace(std::move(key), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back({&record, std::move(sequence), number_text(lesson_number)});
  }

  std::vector<Placement> placements;
  placements.reserve(records.size());
  for (const std::vector<Member>& group : groups) {
    const Json* anchor = nullptr;
    int ones = 0;
    for (const Member& m : group) {
      if (m.number == 1) {
        ++ones;
        anchor = &m.record->general;
      }
    }
    const Json& anchor_general = ones == 1 ? *anchor : null_json();
    const Json& anchor_week = member(anchor_general, "week_number");
    const Json& anchor_year_field = member(anchor_general, "planning_year");

    for (const Member& m : group) {
      const Json& general = m.record->general;
      Placement p;
      p.slug = m.record->slug;
      if (m.sequence_name == lessons::NO_SEQUENCE) {
        const Json& title = member(general, "title");
        p.sequence = title.is_string() ? title.get<std::string>() : std::string();
      } else {
        p.sequence = m.sequence_name;
      }
      p.number = m.number;
      const Json& subject = member(general, "subject");
      p.subject = subject.is_string() ? subject.get<std::string>() : std::string();
      p.domain = lessons::domain_for(p.subject);

      const std::string explicit_week(trim_space(text_of(member(general, "week_number"))));
      const std::string anchor_week_text(trim_space(text_of(anchor_week)));
      const bool has_base_week = !explicit_week.empty() || (m.number && !anchor_week_text.empty());
      const Json& hidden = member(general, "planning_hidden");
      const bool is_hidden = hidden.is_boolean() && hidden.get<bool>();

      if (has_base_week && !is_hidden) {
        try {
          // The anchor's year when it names one, else the year being viewed.
          auto anchor_year = [&]() -> long long {
            return is_set(anchor_year_field) ? read_or_fail(anchor_year_field) : fallback_year;
          };
          if (!explicit_week.empty()) {
            const Json& own_year = member(general, "planning_year");
            const long long year = is_set(own_year) ? read_or_fail(own_year) : anchor_year();
            auto cal = calendar_or_fail(canton, year);
            const long long week = read_or_fail_text(explicit_week);
            p.monday = monday_or_fail(*cal, week);
          } else {
            auto cal = calendar_or_fail(canton, anchor_year());
            const long long w = read_or_fail_text(anchor_week_text);
            p.monday = monday_or_fail(*cal, saturating_add(w, *m.number - 1));
          }
        } catch (const WeekNotFound& failure) {
          p.problem = failure.message;
        }
      }

      const Json& own_day = member(general, "planning_day");
      if (is_set(own_day)) {
        p.day = text_of(own_day);
      } else if (m.number) {
        p.day = text_of(member(anchor_general, "planning_day"));
      }
      const Json& own_period = member(general, "planning_period");
      if (is_set(own_period)) {
        p.period = number(own_period);
      } else if (m.number) {
        p.period = number(member(anchor_general, "planning_period"));
      }
      p.inherited_week = p.monday.has_value() && explicit_week.empty();
      placements.push_back(std::move(p));
    }
  }
  return placements;
}

}  // namespace velumo::planner
