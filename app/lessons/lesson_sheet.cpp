/*
 * Builds the printed-sheet model from a lesson document: the header fields come from
 * GeneralSection, while the launch, activities and synthesis are read straight from the document
 * through member. Every shown text passes through shown_text, which throws std::invalid_argument
 * unless the value is a string and shows SHEET_EMPTY_VALUE for an empty one.
 */
#include "app/lessons/lesson_sheet.h"

#include <stdexcept>
#include <utility>

#include "app/lessons/general_section.h"

namespace velumo::lessons {
namespace {

// The text at `key` of `object`, which the sheet must show.
std::string shown_text(const Lesson& object, std::string_view key) {
  const Lesson& value = member(object, key);
  // Any value that is not a string throws, naming the key.
  if (!value.is_string()) {
    throw std::invalid_argument("lesson sheet text missing or not a text: " + std::string(key));
  }
  std::string text = value.get<std::string>();
  return text.empty() ? std::string(SHEET_EMPTY_VALUE) : text;
}

SheetRow row(std::string_view label, const Lesson& object, std::string_view key) {
  return SheetRow{std::string(label), shown_text(object, key)};
}

std::string header_line(const GeneralSection& general) {
  const std::string subject = general.subject.strict_text();
  const std::string number = general.lesson_number.strict_text();
  const std::string week = general.week_number.strict_text();
  // Number and week are appended only when present: subject "Français", number "3", no week gives
  // "Français · Leçon 3".
  std::string line = subject.empty() ? "Domaine disciplinaire" : subject;
  if (!number.empty()) line += " · Leçon " + number;
  if (!week.empty()) line += " · Semaine scolaire " + week;
  return line;
}

std::vector<SheetActivity> activities_of(const Lesson& lesson) {
  const Lesson& list = member(lesson, "activities");
  if (!list.is_array()) throw std::invalid_argument("lesson activities are not a list");
  std::vector<SheetActivity> activities;
  activities.reserve(list.size());
  for (const Lesson& activity : list) {
    const Lesson& title = member(activity, "title");
    const Lesson& duration = member(activity, "duration");
    if (!title.is_string() || !duration.is_string()) {
      throw std::invalid_argument("lesson activity without a title or duration text");
    }
    std::string line = title.get<std::string>();
    // The number is the activity's position, titled ones counted: an untitled third activity reads
    // "Activité 3".
    if (line.empty()) line = "Activité " + std::to_string(activities.size() + 1);
    if (const auto& text = duration.get_ref<const std::string&>(); !text.empty()) {
      line += " · " + text;
    }
    activities.push_back({std::move(line), shown_text(activity, "procedure"),
                          shown_text(activity, "resources"), shown_text(activity, "exercises")});
  }
  return activities;
}

std::vector<SheetRow> synthesis_of(const Lesson& lesson) {
  std::vector<SheetRow> rows;
  const Lesson& records = member(lesson, "metacognition");
  // A null metacognition counts as no records; anything else that is not a list throws.
  if (!records.is_null()) {
    if (!records.is_array()) throw std::invalid_argument("lesson metacognition is not a list");
    for (const Lesson& record : records) {
      rows.push_back({shown_text(record, "category"), shown_text(record, "content")});
    }
  }
  // The summary is read only when no record stands in for it, so a malformed summary throws only
  // then.
  if (!rows.empty()) return rows;
  const Lesson& summary = member(lesson, "summary");
  return {row("Essentiel", summary, "key_learnings"), row("Points délicats", summary, "challenges"),
          row("Stratégies / aides", summary, "strategies"),
          row("Clôture / suite", summary, "closing")};
}

}  // namespace

LessonSheet LessonSheet::of(const Lesson& lesson) {
  const GeneralSection general = GeneralSection::of_lesson(lesson);
  LessonSheet sheet;
  sheet.domain = domain_for(general.subject.strict_text());
  sheet.header = header_line(general);
  sheet.title = general.title.required_text();
  // An empty title shows UNTITLED_LESSON.
  if (sheet.title.empty()) sheet.title = UNTITLED_LESSON;
  sheet.duration = general.duration.strict_text();

  const Lesson& launch = member(lesson, "launch");
  // The launch always has these three rows, in this order.
  sheet.launch = {row("RAPPEL DU CONNU", launch, "previous_link"),
                  row("OBJECTIF", launch, "objective"),
                  row("TÂCHE ANNONCÉE", launch, "task_announcement")};
  sheet.activities = activities_of(lesson);
  sheet.synthesis = synthesis_of(lesson);
  return sheet;
}

}  // namespace velumo::lessons
