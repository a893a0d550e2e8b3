#pragma once
// The printable planner week: A4 landscape, a title with the week, the canton and the school
// year, the dates, the grid of periods by day with a card for every lesson placed in it, the
// lessons of the week that have no place in the grid, and the warnings. It reads the same
// PlannerContext as the planner page, so both show the same week.

#include <string>

#include "app/pdf/frame.h"
#include "app/planner/planner_context.h"

namespace velumo::pdf {

// The PDF bytes of the week of `context`; the title line is the document title. Throws
// std::invalid_argument for a context without five days, and whatever build_pdf throws.
// The blocks of that week and its title, as planner_pdf lays them out on A4_LANDSCAPE, for
// documents that bind it with other sheets. Throws std::invalid_argument as planner_pdf does.
Sheet planner_sheet(const planner::PlannerContext& context);

std::string planner_pdf(const planner::PlannerContext& context, const BuildOptions& options = {});

// The card of one lesson in a grid cell: its sequence in bold over "Leçon {number}", on the
// tint of its domain with a bar in the domain's colour on the left.
flow::BlockPtr card(const planner::Placement& item);

}  // namespace velumo::pdf
