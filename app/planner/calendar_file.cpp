/*
 * Builds the iCalendar text in memory with libical. A VCALENDAR root owned by a unique_ptr
 * receives each lesson event, then each closure event, as a child; the whole tree is serialised
 * once and copied into a std::string. Lessons come from year_plan(context): the row of each
 * BlockWeek gives the Monday, and the day key of each placement gives the offset from it. Closures
 * come from the context's calendar, the official ones before the school's own. Every event carries
 * the same DTSTAMP, taken from `stamp`.
 */
#include "app/planner/calendar_file.h"

#include <libical/ical.h>

#include <memory>
#include <stdexcept>

#include "app/lessons/lesson.h"
#include "app/planner/year_plan.h"

namespace velumo::planner {
namespace {

// The root's deleter. Components added with icalcomponent_add_component belong to their parent, so
// freeing the root also frees every event.
struct ComponentFree {
  void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// A DATE value with no time part, so the event is all-day rather than pinned to a time zone.
icaltimetype date_value(Date day) {
  icaltimetype value = icaltime_null_date();
  value.year = static_cast<int>(day.year());
  // std::chrono month and day only convert explicitly to unsigned, so each goes through unsigned
  // before reaching libical's int fields.
  value.month = static_cast<int>(static_cast<unsigned>(day.month()));
  value.day = static_cast<int>(static_cast<unsigned>(day.day()));
  value.is_date = 1;
  return value;
}

// An all-day event over [first, last]; the end the file holds is the day after `last`, since
// the standard's end date is exclusive.
icalcomponent* all_day_event(const std::string& uid, const std::string& summary, Date first,
                             Date last, icaltimetype stamp, bool busy) {
  icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
  icalcomponent_add_property(event, icalproperty_new_uid(uid.c_str()));
  icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
  icalcomponent_add_property(event, icalproperty_new_dtstart(date_value(first)));
  // Worked example: a closure from 12 to 23 October is written with an end date of 24 October.
  // Lesson events pass first == last, so each one covers exactly one day.
  icalcomponent_add_property(event,
                             icalproperty_new_dtend(date_value(calendar::add_days(last, 1))));
  icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
  // Lessons are OPAQUE, so they show as busy time; closures are TRANSPARENT, so they do not block
  // the teacher's free/busy time.
  icalcomponent_add_property(
      event, icalproperty_new_transp(busy ? ICAL_TRANSP_OPAQUE : ICAL_TRANSP_TRANSPARENT));
  return event;
}

std::string lesson_summary(const Placement& p) {
  // An empty subject is replaced by DEFAULT_SUBJECT, and a placement without a period reads "P0".
  // The lesson number is appended only for lessons that are not standalone and have a number.
  const std::string subject = p.subject.empty() ? std::string(lessons::DEFAULT_SUBJECT) : p.subject;
  std::string summary =
      "P" + std::to_string(p.period.value_or(0)) + " · " + subject + " · " + p.sequence;
  if (!p.standalone && p.number) summary += ", leçon " + std::to_string(*p.number);
  return summary;
}

}  // namespace

std::string calendar_file_base(const PlannerContext& context) {
  return "semainier-" + context.canton + "-" + std::to_string(context.year);
}

std::string calendar_file(const PlannerContext& context, std::chrono::sys_seconds stamp) {
  const YearPlan plan = year_plan(context);
  // The second argument is libical's is_date flag: 0 keeps the full UTC date-time that DTSTAMP
  // needs.
  const icaltimetype stamp_value = icaltime_from_timet_with_zone(
      static_cast<time_t>(stamp.time_since_epoch().count()), 0, icaltimezone_get_utc_timezone());

  Component file(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  // A null root from libical is reported as runtime_error before anything is added to it.
  if (!file) throw std::runtime_error("iCalendar : composant non créé");
  icalcomponent_add_property(file.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(file.get(), icalproperty_new_prodid("-//Velumo//Semainier//FR"));
  icalcomponent_add_property(file.get(), icalproperty_new_calscale("GREGORIAN"));
  icalcomponent_add_property(file.get(), icalproperty_new_method(ICAL_METHOD_PUBLISH));
  // Starts from the raw canton code and switches to the display name when context.cantons lists
  // that code; the last match wins.
  std::string name =
      "Semainier " + context.canton + " " + calendar::school_year_label(context.year);
  for (const auto& [code, canton_name] : context.cantons) {
    if (code == context.canton) {
      name = "Semainier " + canton_name + " " + calendar::school_year_label(context.year);
    }
  }
  // X-WR-CALNAME is an extension property, so it is built as a generic X property and then given
  // its name.
  icalproperty* calendar_name = icalproperty_new_x(name.c_str());
  icalproperty_set_x_name(calendar_name, "X-WR-CALNAME");
  icalcomponent_add_property(file.get(), calendar_name);

  for (const YearColumn& column : plan.columns) {
    for (const YearBlock& block : column.blocks) {
      for (const BlockWeek& week : block.weeks) {
        // week.row indexes plan.rows. The lesson's date is that Monday plus the index of its day
        // key, or the Monday itself when the key is not in DAYS.
        const Date monday = plan.rows[static_cast<std::size_t>(week.row)].monday;
        for (const Placement& lesson : week.lessons) {
          const Date day = calendar::add_days(monday, day_index(lesson.day).value_or(0));
          icalcomponent_add_component(
              file.get(), all_day_event("lecon-" + lesson.slug + "-" + context.canton + "@velumo",
                                        lesson_summary(lesson), day, day, stamp_value, true));
        }
      }
    }
  }
  // The official closures, then the school's own days (a prefix of their own keeps their UIDs
  // apart from an official closure that begins on the same day).
  const auto add_closures = [&](const std::vector<calendar::Closure>& closures,
                                const std::string& prefix) {
    for (const calendar::Closure& closure : closures) {
      icalcomponent_add_component(
          file.get(), all_day_event(prefix + context.canton + "-" +
                                        calendar::iso_date(closure.first) + "@velumo",
                                    closure.name, closure.first, closure.last, stamp_value, false));
    }
  };
  // Official closures first, then the school's own; the two prefixes keep UIDs distinct when both
  // kinds start on the same day.
  add_closures(context.calendar->closures(), "fermeture-");
  add_closures(context.calendar->school_closures(), "fermeture-etablissement-");

  // The _r variant returns a buffer that the caller owns. It is copied into `out` and then
  // released with libical's own allocator, not delete or free.
  char* text = icalcomponent_as_ical_string_r(file.get());
  if (!text) throw std::runtime_error("iCalendar : fichier non écrit");
  std::string out(text);
  icalmemory_free_buffer(text);
  return out;
}

}  // namespace velumo::planner
