#pragma once
// The planned school year as an iCalendar file (RFC 5545) that calendar applications import:
// one all-day event per lesson that the planner places in a week of the year, and one all-day
// event per closure of the calendar, official or the school's own. Each event's UID depends
// only on what it stands for (the lesson's file name and the canton, or the closure's kind,
// canton and first day), so that importing a later export again updates the events instead of
// adding them twice.

#include <chrono>
#include <string>

#include "app/planner/planner_context.h"

namespace velumo::planner {

// "semainier-vd-2026": the name, without extension, under which the file of `context` is
// stored and downloaded.
std::string calendar_file_base(const PlannerContext& context);

// The file's text (lines ending in CRLF, as the standard asks). Lessons are those that
// year_plan(context) places; a lesson's event is named "P3 · Mathématiques · Fractions,
// leçon 2" (period, subject, sequence and lesson number). `stamp` is the DTSTAMP of every event.
// Throws std::runtime_error if the iCalendar library fails.
std::string calendar_file(const PlannerContext& context, std::chrono::sys_seconds stamp);

}  // namespace velumo::planner
