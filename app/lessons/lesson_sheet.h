#pragma once
// The printed lesson sheet as texts, independent of how it is drawn: the header (subject line,
// title, duration) and three numbered sections, the launch, the activities and the
// metacognitive synthesis (or, when the lesson has none, its summary). The editor's HTML
// preview and the PDF export both draw this one model, so the two always show the same words.

#include <string>
#include <string_view>
#include <vector>

#include "app/lessons/lesson.h"

namespace velumo::lessons {

// What a sheet shows for an empty value.
inline constexpr std::string_view SHEET_EMPTY_VALUE = "—";

// The headings of the three sections, and the fixed words inside them.
inline constexpr std::string_view SHEET_LAUNCH_HEADING = "01  Mise en projet";
inline constexpr std::string_view SHEET_ACTIVITIES_HEADING = "02  Activités";
inline constexpr std::string_view SHEET_SYNTHESIS_HEADING = "03  Synthèse métacognitive";
inline constexpr std::string_view SHEET_RESOURCES_LABEL = "RESSOURCES";
inline constexpr std::string_view SHEET_EXERCISES_LABEL = "EXERCICES / PAGES";
inline constexpr std::string_view SHEET_NO_ACTIVITY = "Aucune activité.";

// A labelled line of the launch or of the synthesis. Both texts are as shown: never empty.
struct SheetRow {
  std::string label;
  std::string value;
};

// One activity: its title line and its three texts as shown (never empty).
struct SheetActivity {
  std::string title_line;  // the title, else "Activité N"; " · duration" when there is one
  std::string procedure;
  std::string resources;
  std::string exercises;
};

struct LessonSheet {
  std::string domain;    // the subject's domain key
  std::string header;    // "Français · Leçon 3 · Semaine scolaire 12", "Domaine disciplinaire"
                         // when the subject is empty
  std::string title;     // the title, else UNTITLED_LESSON
  std::string duration;  // the lesson's duration; empty when it has none (then not shown)
  std::vector<SheetRow> launch;           // always three rows
  std::vector<SheetActivity> activities;  // empty: the sheet says SHEET_NO_ACTIVITY
  std::vector<SheetRow> synthesis;        // the metacognition records, else four summary rows

  // The sheet of `lesson`, a lesson document as the editor holds it (normally valid against
  // the lesson schema). Texts are shown as written; an empty one shows SHEET_EMPTY_VALUE.
  // Throws std::invalid_argument for a document that lacks a text the sheet shows, or holds
  // something other than a text there (a summary is not read when metacognition records
  // stand in for it).
  static LessonSheet of(const Lesson& lesson);
};

}  // namespace velumo::lessons
