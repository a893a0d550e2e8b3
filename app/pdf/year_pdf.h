#pragma once
// The printable school year: A4 landscape, one row per calendar week (holidays as bands), one
// column per subject headed in its domain's colour, and each sequence's weeks on its domain's
// tint ("Fractions · L1–L2"), the same rows, columns and bands as the year page. Every page
// repeats the column heads and carries the canton and the school year at the top and
// "Page n / N" at the bottom. No text is smaller than 7 pt.

#include <string>

#include "app/pdf/frame.h"
#include "app/planner/planner_context.h"
#include "app/planner/year_plan.h"

namespace velumo::pdf {

// "Programme annuel · Vaud · 2026–2027", the document's title and running head.
std::string year_title(const planner::PlannerContext& context);

// The PDF bytes of `plan`, the year of `context`. Throws whatever build_pdf throws.
std::string year_pdf(const planner::PlannerContext& context, const planner::YearPlan& plan,
                     const BuildOptions& options = {});

}  // namespace velumo::pdf
