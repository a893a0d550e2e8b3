/*
 * Gathers one sequence booklet from a single listing of the lesson store. sequence_booklet walks
 * that listing and reloads each valid lesson of the sequence and subject as an entry. It also
 * keeps, as unreadable entries, files that fail to reload and invalid files that still name the
 * sequence (judged by unvalidated_document and names_sequence). Those unreadable entries go after
 * the lessons, sorted by file name. From the loaded lessons it then takes the cover level, and it
 * builds the weeks label from placed_weeks in the school year that booklet_year picks, formatted
 * by weeks_label.
 */
#include "app/booklets/booklet.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "app/common/errors.h"
#include "app/lessons/general_section.h"
#include "app/lessons/lesson_store.h"
#include "app/planner/numbers.h"
#include "app/planner/placement.h"
#include "lib/files/files.h"

namespace velumo::booklets {
namespace {

using lessons::LessonSummary;

// A row without a subject counts under DEFAULT_SUBJECT, the same value that an empty requested
// subject is mapped to, so the two match.
std::string home_subject(const std::optional<std::string>& subject) {
  return subject ? *subject : std::string(lessons::DEFAULT_SUBJECT);
}

// The document of an invalid row, when its bytes still read as YAML.
std::optional<lessons::Lesson> unvalidated_document(const lessons::LessonStore& store,
                                                    const LessonSummary& row) {
  // Both failures give nullopt, so an invalid row whose file cannot be read or parsed is left out
  // of the booklet entirely, not even listed as unreadable.
  try {
    return lessons::parse_lesson(files::read_file(store.lessons_dir() / (row.slug + ".yaml")));
  } catch (const lessons::UnreadableLesson&) {
  } catch (const std::system_error&) {  // gone or unreadable since the listing
  }
  return std::nullopt;
}

// Whether an invalid lesson file still says that it belongs to the booklet: its general
// section names the sequence, and the subject when it names one.
bool names_sequence(const lessons::Lesson& document, std::string_view sequence,
                    std::string_view subject) {
  if (!document.is_object()) return false;
  const auto general = document.find("general");
  if (general == document.end() || !general->is_object()) return false;
  if (lessons::LessonStore::_organization(*general).first != sequence) return false;
  // A missing, non-string or empty subject counts as the default subject, mirroring home_subject
  // for valid rows.
  const auto named = general->find("subject");
  if (named == general->end() || !named->is_string() ||
      named->get_ref<const std::string&>().empty())
    return subject == lessons::DEFAULT_SUBJECT;
  return named->get_ref<const std::string&>() == subject;
}

// The school year that lesson 1 names, else that of `today`.
int booklet_year(const std::vector<const LessonSummary*>& rows, calendar::Date today) {
  // Precondition: `rows` is not empty. When no row reads as lesson 1, the first row of the listing
  // stands in; when several do, the first one wins.
  const LessonSummary* first = rows.front();
  for (const LessonSummary* row : rows) {
    if (planner::number_text(row->lesson_number) == 1) {
      first = row;
      break;
    }
  }
  if (first->general) {
    const auto general = lessons::GeneralSection::of_mapping(*first->general);
    if (general.planning_year.is_set()) {
      const auto year = planner::read_whole_number(general.planning_year.value());
      // Only years from 1 to 9999 are taken; an unreadable, zero or negative planning year falls
      // back to the school year of `today`.
      if (year && *year > 0 && *year < 10000) return static_cast<int>(*year);
    }
  }
  return calendar::current_school_year(today);
}

// The school weeks of `year` in which the lessons of `rows` fall.
std::vector<int> placed_weeks(const std::vector<const LessonSummary*>& rows,
                              std::string_view canton, int year,
                              const own_calendar::Calendars& calendars) {
  std::shared_ptr<const calendar::SchoolCalendar> school;
  try {
    school = calendars.calendar(canton, year);
  } catch (const InvalidInput&) {
    // weeks_label turns the empty result into an empty label.
    return {};  // a year no calendar carries: nothing to number the weeks by
  }
  std::vector<planner::LessonRecord> records;
  for (const LessonSummary* row : rows) {
    // Rows without a general section give the planner nothing to place, so they are not passed on.
    if (row->general) records.push_back({row->slug, *row->general, row->revision});
  }
  std::vector<int> weeks;
  const std::vector<calendar::Date>& mondays = school->weeks();
  // Placements without a Monday, or whose Monday is not a school-week Monday of this calendar, add
  // no week. A Monday found at index 5 gives week 6.
  for (const planner::Placement& placement : planner::resolve(records, year, canton, calendars)) {
    if (!placement.monday) continue;
    const auto found = std::find(mondays.begin(), mondays.end(), *placement.monday);
    if (found != mondays.end()) weeks.push_back(static_cast<int>(found - mondays.begin()) + 1);
  }
  return weeks;
}

}  // namespace

std::size_t Booklet::lesson_count() const {
  // Unreadable entries hold a null lesson, so only loaded lessons are counted.
  return static_cast<std::size_t>(std::count_if(
      entries.begin(), entries.end(), [](const BookletEntry& entry) { return entry.lesson; }));
}

std::string weeks_label(const std::vector<int>& weeks, std::string_view canton, int year) {
  if (weeks.empty()) return "";
  // The bounds come from min and max, so order does not matter: {12, 6, 9} gives "Semaines 6 à
  // 12", and {6, 6} gives "Semaine 6".
  const auto [low, high] = std::minmax_element(weeks.begin(), weeks.end());
  std::string label = *low == *high
                          ? "Semaine " + std::to_string(*low)
                          : "Semaines " + std::to_string(*low) + " à " + std::to_string(*high);
  // A canton code that is not carried is printed as the raw code.
  const auto name = calendar::canton_name(canton);
  label += " · " + std::string(name ? *name : canton);
  label += " · " + calendar::school_year_label(year);
  return label;
}

Booklet sequence_booklet(const lessons::LessonStore& store, std::string_view sequence,
                         std::string_view subject, std::string_view canton, calendar::Date today,
                         const own_calendar::Calendars& calendars) {
  if (sequence.empty() || sequence == lessons::NO_SEQUENCE)
    throw InvalidInput(std::string(NO_SEQUENCE_MESSAGE));

  Booklet booklet;
  booklet.sequence = sequence;
  booklet.subject = subject.empty() ? std::string(lessons::DEFAULT_SUBJECT) : std::string(subject);
  booklet.domain = lessons::domain_for(booklet.subject);

  // The listing is taken once. `members` points into `rows`, which lives until the function
  // returns.
  const std::vector<LessonSummary> rows = store.list();
  std::vector<const LessonSummary*> members;
  std::vector<BookletEntry> unreadable;
  for (const LessonSummary& row : rows) {
    if (row.valid) {
      if (row.sequence != booklet.sequence || home_subject(row.subject) != booklet.subject)
        continue;
      BookletEntry entry{row.slug + ".yaml", row.lesson_number, row.title, nullptr};
      try {
        // The lesson is loaded again because the file may have changed since the listing.
        entry.lesson = std::make_shared<const lessons::Lesson>(store.load(row.slug));
      } catch (const NotFound&) {
        continue;  // removed since the listing, by another computer
      } catch (const InvalidInput&) {
        // The entry keeps its listed number and title; its lesson stays null.
        unreadable.push_back(std::move(entry));  // changed since the listing, and broken
        continue;
      }
      members.push_back(&row);
      booklet.entries.push_back(std::move(entry));
    } else if (const auto document = unvalidated_document(store, row);
               document && names_sequence(*document, booklet.sequence, booklet.subject)) {
      // An invalid file that names the sequence has no trusted number or title, so both stay
      // empty.
      unreadable.push_back({row.slug + ".yaml", "", "", nullptr});
    }
  }
  // NotFound is thrown only when neither a loaded lesson nor an unreadable file matched.
  if (members.empty() && unreadable.empty())
    throw NotFound("séquence " + booklet.sequence + " (" + booklet.subject + ")");

  // Only the unreadable entries are sorted; lessons keep the listing order.
  std::sort(unreadable.begin(), unreadable.end(),
            [](const BookletEntry& a, const BookletEntry& b) { return a.file < b.file; });
  for (auto& entry : unreadable) {
    entry.lesson = nullptr;
    booklet.entries.push_back(std::move(entry));
  }

  // When only unreadable files matched, level and weeks stay empty.
  if (!members.empty()) {
    for (const LessonSummary* row : members) {
      if (!row->general) continue;
      const auto general = lessons::GeneralSection::of_mapping(*row->general);
      // A non-empty level on lesson 1 wins and ends the scan. Otherwise the first non-empty level
      // is kept, because later rows only fill a level that is still empty.
      if (planner::number_text(row->lesson_number) == 1 && !general.level.text().empty()) {
        booklet.level = general.level.text();
        break;
      }
      if (booklet.level.empty()) booklet.level = general.level.text();
    }
    const int year = booklet_year(members, today);
    booklet.weeks = weeks_label(placed_weeks(members, canton, year, calendars), canton, year);
  }
  return booklet;
}

}  // namespace velumo::booklets
