/*
 * Builds the year view of a PlannerContext. First come rows, one per Monday from the one on or
 * before the calendar's start to its end. Each row gets its school-week number, or, outside school
 * weeks, a band naming the closures. Each school week is then run through weekly_grid, and the
 * placed lessons gather into blocks keyed like resolve's groups. Every block week gets a label,
 * and every block is split into parts around non-school rows. Blocks then go into subject columns
 * ordered by domain and folded label, and take lanes so that overlapping blocks sit side by side.
 */
#include "app/planner/year_plan.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "app/lessons/lesson.h"
#include "lib/text/text.h"

namespace velumo::planner {
namespace {

using std::chrono::sys_days;

// Folding refuses invalid UTF-8; an ordering must never be the reason a page fails.
std::string folded(std::string_view s) {
  try {
    return text::fold_case(s);
  } catch (const std::invalid_argument&) {
    // The raw text is used as the sort key when folding refuses it.
    return std::string(s);
  }
}

std::size_t domain_rank(std::string_view domain) {
  for (std::size_t i = 0; i < lessons::DOMAINS.size(); ++i) {
    if (lessons::DOMAINS[i].key == domain) return i;
  }
  // An unknown domain sorts after every known one.
  return lessons::DOMAINS.size();
}

std::vector<YearRow> year_rows(const calendar::SchoolCalendar& school) {
  std::vector<YearRow> rows;
  const std::vector<Date>& weeks = school.weeks();
  // The Monday on or before the first school day.
  const sys_days start(school.start());
  // Weekday difference is taken modulo 7 days: a Thursday start gives 3 days back, and a Monday
  // start gives 0.
  const sys_days first_monday = start - (std::chrono::weekday(start) - std::chrono::Monday);
  std::size_t next_week = 0;
  for (sys_days monday = first_monday; monday <= sys_days(school.end());
       monday += std::chrono::days(7)) {
    YearRow row;
    row.monday = Date(monday);
    // Rows are walked in order, so school weeks are matched one after another and numbered from 1
    // as they match.
    if (next_week < weeks.size() && weeks[next_week] == row.monday) {
      row.week = static_cast<int>(++next_week);
    }
    std::vector<std::string> names;
    for (std::size_t d = 0; d < DAYS.size(); ++d) {
      const Date date(monday + std::chrono::days(d));
      std::string name = school.closure(date);
      if (name.empty()) continue;
      // Distinct names only, for the band.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      row.closed_days.push_back({std::string(DAYS[d].key), date, std::move(name)});
    }
    // A row without a school week shows its closures as a single band such as "A · B" and keeps no
    // per-day closures.
    if (!row.week) {
      for (const std::string& name : names) {
        row.band += (row.band.empty() ? "" : " · ") + name;
      }
      row.closed_days.clear();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// "L1–L3" for a run of two or more numbers, "L4" for one; runs joined by ", ".
std::string week_label(const std::vector<Placement>& lessons) {
  std::vector<long long> numbers;
  int unnumbered = 0;
  for (const Placement& p : lessons) {
    if (p.number) {
      numbers.push_back(*p.number);
    } else {
      ++unnumbered;
    }
  }
  // Sorted and deduplicated. Numbers 1, 2, 3, 5 and one unnumbered lesson give "L1–L3, L5 et 1
  // leçon sans numéro".
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::string label;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!label.empty()) label += ", ";
    label += "L" + std::to_string(numbers[i]);
    if (j > i) label += "–L" + std::to_string(numbers[j]);
    i = j + 1;
  }
  if (unnumbered > 0) {
    const std::string count = unnumbered == 1 ? "1 leçon sans numéro"
                                              : std::to_string(unnumbered) + " leçons sans numéro";
    label += label.empty() ? count : " et " + count;
  }
  return label;
}

}  // namespace

YearPlan year_plan(const PlannerContext& context) {
  const calendar::SchoolCalendar& school = *context.calendar;
  YearPlan plan;
  plan.rows = year_rows(school);

  std::map<sys_days, int> row_of;
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    row_of[sys_days(plan.rows[i].monday)] = static_cast<int>(i);
  }
  const sys_days first_monday = sys_days(plan.rows.front().monday);
  const sys_days last_monday = sys_days(plan.rows.back().monday);

  // The lessons that the weekly grids take, by block; the others are left to check.
  using BlockKey = std::tuple<std::string, std::string, std::string>;  // subject, name, slug
  // The same grouping as resolve: subject, sequence, and the slug only for standalone lessons.
  const auto key_of = [](const Placement& p) {
    return BlockKey{p.subject, p.sequence, p.standalone ? p.slug : std::string()};
  };
  std::map<BlockKey, YearBlock> blocks;
  for (const YearRow& row : plan.rows) {
    if (!row.week) continue;
    // Only lessons that land in a grid cell join a block; the grid's unplaced items are collected
    // for the plan.
    WeeklyGrid grid = weekly_grid(context.placements, row.monday, context.settings, school);
    for (const GridCell& cell : grid.cells) {
      for (const Placement& p : cell.placements) {
        YearBlock& block = blocks[key_of(p)];
        block.sequence = p.sequence;
        block.subject = p.subject;
        block.domain = p.domain;
        const int index = row_of.at(sys_days(row.monday));
        // Rows are processed in order, so every cell of one row adds to the same BlockWeek.
        if (block.weeks.empty() || block.weeks.back().row != index) {
          block.weeks.push_back({index, *row.week, {}, {}});
        }
        block.weeks.back().lessons.push_back(p);
        // If several lessons 1 are placed, the last one found sets the week.
        if (p.number == 1) block.lesson_one_week = *row.week;
      }
    }
    for (UnplacedItem& item : grid.unplaced) plan.unplaced.push_back(std::move(item));
  }
  // Lessons of the same sequences in other school years.
  for (const Placement& p : context.placements) {
    if (!p.monday) continue;
    const auto found = blocks.find(key_of(p));
    if (found == blocks.end()) continue;
    // Placements outside the shown year's Mondays only mark continuation, and only for blocks
    // shown here.
    if (sys_days(*p.monday) < first_monday) found->second.continues_before = true;
    if (sys_days(*p.monday) > last_monday) found->second.continues_after = true;
  }

  std::map<std::tuple<std::size_t, std::string, std::string>, YearColumn> columns;
  for (auto& [key, block] : blocks) {
    for (BlockWeek& week : block.weeks) {
      // Numbered lessons come first in ascending order and unnumbered ones after; stable, so ties
      // keep grid order.
      std::stable_sort(week.lessons.begin(), week.lessons.end(),
                       [](const Placement& a, const Placement& b) {
                         if (a.number.has_value() != b.number.has_value())
                           return a.number.has_value();
                         return a.number.value_or(0) < b.number.value_or(0);
                       });
      // A lesson without sequence is named by its title alone.
      if (!week.lessons.front().standalone) week.label = week_label(week.lessons);
    }
    int first = block.weeks.front().row;
    const int last = block.weeks.back().row;
    // Non-school rows split a block: rows 3..8 with row 5 a holiday give parts {3,4} and {6,8}.
    for (int r = first; r <= last; ++r) {
      if (plan.rows[static_cast<std::size_t>(r)].week) continue;
      if (r > first) block.parts.push_back({first, r - 1});
      first = r + 1;
    }
    if (first <= last) block.parts.push_back({first, last});

    const std::string label =
        block.subject.empty() ? std::string(lessons::DEFAULT_SUBJECT) : block.subject;
    // The map orders columns by domain rank and then by folded label. Keeping the raw subject in
    // the key means subjects differing only in case get separate but adjacent columns.
    YearColumn& column = columns[{domain_rank(block.domain), folded(label), block.subject}];
    column.subject = block.subject;
    column.label = label;
    column.domain = block.domain;
    column.blocks.push_back(std::move(block));
  }

  for (auto& [key, column] : columns) {
    std::stable_sort(column.blocks.begin(), column.blocks.end(),
                     [](const YearBlock& a, const YearBlock& b) {
                       // Blocks sorted by first row, then by folded sequence name.
                       return std::make_pair(a.weeks.front().row, folded(a.sequence)) <
                              std::make_pair(b.weeks.front().row, folded(b.sequence));
                     });
    // Each block takes the first lane whose last block ends above its first row.
    std::vector<int> lane_end;
    for (YearBlock& block : column.blocks) {
      const int first = block.weeks.front().row;
      const int last = block.weeks.back().row;
      std::size_t lane = 0;
      while (lane < lane_end.size() && lane_end[lane] >= first) ++lane;
      if (lane == lane_end.size()) lane_end.push_back(last);
      lane_end[lane] = last;
      block.lane = static_cast<int>(lane);
    }
    // A column has at least one lane, even with no block.
    column.lanes = std::max<int>(1, static_cast<int>(lane_end.size()));
    plan.columns.push_back(std::move(column));
  }
  return plan;
}

}  // namespace velumo::planner
