#pragma once
// What a sequence booklet binds: the lessons of one sequence of one subject, in the order of
// the home page, and what its cover shows. The booklet is gathered from one listing of the
// lessons folder; laying it out is app/pdf's business.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/lessons/lesson.h"
#include "app/own_calendar/calendars.h"

namespace velumo::lessons {
class LessonStore;
}

namespace velumo::booklets {

// The line of the table of contents that names a file left out of the booklet.
inline constexpr std::string_view UNREADABLE_PREFIX = "Fiche illisible : ";
inline constexpr std::string_view NO_SEQUENCE_MESSAGE = "Indiquez la séquence à exporter.";

// One line of the table of contents.
struct BookletEntry {
  std::string file;    // the lesson's file name, "{slug}.yaml"
  std::string number;  // the lesson number as listed; empty when there is none
  std::string title;   // as listed
  // The whole lesson document; null for a file that names the sequence but is no valid
  // lesson, which the contents name (UNREADABLE_PREFIX + file) and the booklet leaves out.
  std::shared_ptr<const lessons::Lesson> lesson;
};

struct Booklet {
  std::string sequence;
  std::string subject;  // as the home page groups it (lessons::DEFAULT_SUBJECT when none)
  std::string domain;   // the subject's domain key
  std::string level;    // of lesson 1, else of the first lesson that names one; may be empty
  // "Semaines 6 à 12 · Vaud · 2026–2027" (or "Semaine 6 · …") when lessons fall in school
  // weeks of that year; empty when none does.
  std::string weeks;
  // The lessons in the order of the home page, then the unreadable files by file name.
  std::vector<BookletEntry> entries;

  // The entries that are lessons.
  std::size_t lesson_count() const;
};

// The booklet of `sequence` in `subject` from the lessons of `store`. Weeks are numbered in the
// calendar of `canton` (the planner's) for the school year of lesson 1 (its planning year,
// else the school year of `today`); lessons placed in other years are left out of the weeks.
// Throws InvalidInput(NO_SEQUENCE_MESSAGE) for an empty or NO_SEQUENCE name, NotFound when
// the sequence has no lesson in that subject (not even an unreadable one), or a file-system
// error.
// The calendars are those of the data folder (its added school years and own closures).
Booklet sequence_booklet(
    const lessons::LessonStore& store, std::string_view sequence, std::string_view subject,
    std::string_view canton, calendar::Date today,
    const own_calendar::Calendars& calendars = own_calendar::builtin_calendars());

// "Semaines 6 à 12 · Vaud · 2026–2027" for weeks {6, 12} of a school year, "Semaine 6 · …" for
// one week; empty for none. `weeks` need not be sorted.
std::string weeks_label(const std::vector<int>& weeks, std::string_view canton, int year);

}  // namespace velumo::booklets
