#pragma once
// The lesson editor: the page of a stored or a new lesson with its siblings and the sentence
// that tells where the lesson falls in the weekly planner, and the A4 preview of the lesson as
// the editor holds it. Nothing here writes to disk: the page saves through the lesson API.
//
// Thread-safety: every handler may run in many request threads at once; each builds its own
// stores. Today's date comes from the application's environment.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/calendar/school_calendar.h"
#include "app/lessons/lesson.h"
#include "app/web/routes.h"

namespace velumo::web {

// The hint of a lesson that the planner does not show.
inline constexpr std::string_view NO_WEEK_HINT =
    "Aucune semaine prévue : cette leçon ne figure pas au semainier.";

// Appended to the hint of a lesson that lacks a day or a period.
inline constexpr std::string_view OUTSIDE_GRID_NOTE =
    " Sans jour ou sans période, la leçon n’entre pas dans la grille : elle figure sous « À "
    "placer cette semaine ».";

// The slug under which a lesson never saved takes part in placement resolution. Underscores
// keep it apart from every real slug.
inline constexpr std::string_view UNSAVED_LESSON_MARKER = "__lecon_non_enregistree__";

// Where the planner puts the lesson, in words, and the planning values that the lesson
// receives from lesson 1 of its sequence (each present only when it is received).
struct PlacementHint {
  std::string hint;
  std::optional<int> week;          // the school week received
  std::optional<std::string> day;   // the French name of the day received ("" for no key)
  std::optional<long long> period;  // the period received
  // The school year of the week found (not a received value: the page shows it as the year
  // that an empty year field stands for).
  std::optional<int> year;

  // {"hint": ..., "inherited": {"week", "day", "period"}} with only the received entries.
  nlohmann::ordered_json to_json() const;
};

// The lesson as the editor shows it: a deep copy whose general `sequence` is the display name,
// that is the sequence of the organization rule, or the lesson's title (empty when absent) for
// a lesson without sequence. A missing `sequence` is added where the blank lesson has it.
lessons::Lesson editor_copy(const lessons::Lesson& lesson);

// The placement hint of `lesson` (the editor's copy) among the lessons on disk, with the
// lesson's stored version (slug `slug`) left out; `slug` is empty for a new lesson. The canton
// is the one saved for the planner in ROOT; `today` gives the fallback school year. Unreadable
// lesson files are passed over; a file that exists but cannot be opened throws.
PlacementHint schedule_placement(const WebApp& app, const lessons::Lesson& lesson,
                                 std::string_view slug, calendar::Date today);

// Every value that "editor.html" receives for `lesson` (as read, not yet the editor's copy):
// `lessons` (the siblings, each with `href` and `current`), `lesson` (the editor's copy),
// `slug`, `revision`, `schedule`, `days`, `current_year`, `data_directory`,
// `can_change_directory`, and the page's own values (`form`, `page_data`).
nlohmann::ordered_json editor_values(const WebApp& app, const lessons::Lesson& lesson,
                                     std::string_view slug, std::string_view revision,
                                     calendar::Date today);

// "editor.html" rendered with editor_values for the environment's date; status 200.
http::Response render_editor(const WebApp& app, const lessons::Lesson& lesson,
                             std::string_view slug, std::string_view revision);

// GET "/new": a blank lesson with `sequence`, `subject`, `subdomain` and `number` (default
// "1") of the query copied unchanged into its general section; with "brouillon=1", the
// new-lesson draft instead, when there is one.
http::Response new_lesson(WebApp& app, const http::Request& request);

// GET "/lesson/{slug}": the stored lesson (with "brouillon=1", its draft instead, when the
// draft started from the stored version). The standard 404 for a slug outside the slug
// pattern, a missing file, content that is not YAML and a lesson that fails the schema.
http::Response edit(WebApp& app, const http::Request& request);

// POST "/preview", body: a lesson as JSON. 200 with "lesson_a4.html" (`lesson` unchanged,
// `preview` true); 400 with preview_unavailable() of the validation message; the JSON reader's
// own 415/400 for a body that is not JSON. Stores nothing.
http::Response preview(WebApp& app, const http::Request& request);

// The HTML fragment of a preview that cannot be shown, `message` escaped for HTML.
std::string preview_unavailable(std::string_view message);

// The values of "lesson_a4.html" beyond `lesson` and `preview`: `sheet`, the texts of the
// printed lesson sheet (lessons::LessonSheet: header line, title, sections with "—" for empty
// values) and its fixed words. Throws std::invalid_argument as LessonSheet::of does.
nlohmann::ordered_json sheet_values(const lessons::Lesson& lesson);

}  // namespace velumo::web
