#pragma once
// The school year at a glance: one row per calendar week of a school year, one column per
// subject, and each sequence as a block over the weeks that hold its lessons. Built from the
// same placements and weekly grids as the planner week, so that a lesson sits in the year
// exactly when it sits in its week, and what the week lists "À vérifier" the year lists too.

#include <optional>
#include <string>
#include <vector>

#include "app/planner/grid.h"
#include "app/planner/placement.h"
#include "app/planner/planner_context.h"

namespace velumo::planner {

// A school day of the row's week that is closed, with what closes it.
struct ClosedDay {
  std::string day;  // a key of DAYS
  Date date;
  std::string name;
};

// One calendar week between the first and the last school day.
struct YearRow {
  Date monday;
  std::optional<int> week;  // the school-week number; none for a week closed Monday to Friday
  // For a week closed Monday to Friday: the names of its closures, in day order, each once,
  // joined by " · " ("Vacances d’automne"). Empty for a school week.
  std::string band;
  std::vector<ClosedDay> closed_days;  // closed days of a school week (none for a band)
};

// The lessons of one sequence that sit in one school week.
struct BlockWeek {
  int row = 0;                     // index into YearPlan::rows
  int week = 0;                    // its school-week number
  std::vector<Placement> lessons;  // in lesson-number order, unnumbered ones last
  // "L1–L2", "L1, L3", "L4 et 1 leçon sans numéro"; empty for a lesson without sequence.
  std::string label;
};

// A run of rows [first, last] that a block covers without crossing a band.
struct BlockPart {
  int first = 0;
  int last = 0;
};

// One sequence (or one lesson without sequence) in the shown school year.
struct YearBlock {
  std::string sequence;  // as the planner names it
  std::string subject;   // as written in the lessons, possibly empty
  std::string domain;
  std::vector<BlockWeek> weeks;        // ascending
  std::vector<BlockPart> parts;        // from its first to its last week, cut at every band
  int lane = 0;                        // 0 unless another block of the column shares a row
  std::optional<int> lesson_one_week;  // the school week of its lesson 1 in this year
  bool continues_before = false;       // lessons of it sit in an earlier school year
  bool continues_after = false;        // lessons of it sit in a later school year
};

// The blocks of one subject. Blocks that would share a row go into different lanes.
struct YearColumn {
  std::string subject;  // as written, possibly empty
  std::string label;    // the subject, else DEFAULT_SUBJECT
  std::string domain;
  int lanes = 1;
  std::vector<YearBlock> blocks;  // by first row, then by sequence name
};

struct YearPlan {
  std::vector<YearRow> rows;
  // Subjects with a lesson placed in the year: by domain in the order of DOMAINS, then by
  // subject with case and accents folded.
  std::vector<YearColumn> columns;
  // Every placement of a week of this year that its weekly grid leaves out, week by week.
  std::vector<UnplacedItem> unplaced;
};

// The year of `context` (its calendar, settings and placements). Never throws on a lesson's
// account.
YearPlan year_plan(const PlannerContext& context);

}  // namespace velumo::planner
