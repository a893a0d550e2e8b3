#pragma once
// The PDF export endpoints: a lesson sheet or a planner week laid out, stored in the exports
// folder under a name that never replaces an earlier export, and handed to the page either as
// the stored file's name (the native window, where downloads are off) or as a download. Stored
// exports can be fetched again and, in the native window, opened in the system's PDF viewer.
//
// Thread-safety: every handler may run in many request threads at once. Two exports of the
// same title at the same moment get different names, because each name is taken by exclusive
// creation.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/web/routes.h"

namespace velumo::web {

inline constexpr char kExportSaveFailed[] =
    "Impossible d’enregistrer le PDF dans le dossier exports.";
inline constexpr char kCalendarSaveFailed[] =
    "Impossible d’enregistrer le calendrier dans le dossier exports.";
inline constexpr char kExportOpenFailed[] = "Le PDF est enregistré, mais son ouverture a échoué.";

// The longest base name of a stored export, in code points.
inline constexpr std::size_t EXPORT_BASE_LENGTH = 120;

// The base name under which `title` is stored: its slug cut to its first EXPORT_BASE_LENGTH
// code points (never inside a UTF-8 sequence). Never empty; may end with a hyphen.
std::string export_base(std::string_view title);

// Stores `pdf_bytes` as "{base}.pdf" in EXPORTS_DIR, else "{base}-2.pdf", "{base}-3.pdf"…,
// each created exclusively, and makes the reply of both export endpoints: when the request's
// Accept header ranks "application/json" first, {"ok": true, "filename", "native"}; otherwise
// the PDF itself as an attachment under the stored name. A file that cannot be created or
// written (folder missing or not writable, disk full) answers 500 {"error": kExportSaveFailed}
// and leaves no partial file behind.
http::Response export_response(const WebApp& app, const http::Request& request,
                               std::string pdf_bytes, std::string_view title);

// POST "/pdf", body: a lesson as JSON. Stores its sheet under the lesson's title, or "lecon"
// when it has none. 400 {"error"} with the validation message for an invalid lesson (nothing
// stored); the JSON reader's own 415/400 for a body that is not JSON.
http::Response pdf(WebApp& app, const http::Request& request);

// POST "/pdf/planner", body: an optional JSON object with "canton", "year" and "week" (a
// missing, unreadable or empty body means the defaults of the planner page). Stores the week
// as "semainier-{canton}-{year}-semaine-{week}". 400 {"error"} for a week the planner refuses
// (nothing stored).
http::Response export_planner(WebApp& app, const http::Request& request);

// POST "/pdf/sequence", body: {"sequence", "subject"} (texts; a missing subject is that of
// lessons without one). Stores the booklet of the sequence (booklets::sequence_booklet, the
// canton of the planner settings) as "sequence-{sequence}". 400 {"error"} for a body without
// a sequence name, the standard 404 for a sequence without lessons in that subject.
http::Response export_sequence(WebApp& app, const http::Request& request);

// POST "/pdf/planner/folder", body as POST "/pdf/planner". Stores the week's folder (its
// planner page, then the sheet of each lesson of its grid) as
// "dossier-semaine-{week}-{canton}-{year}". 400 {"error"} for a week the planner refuses
// (nothing stored).
http::Response export_week_folder(WebApp& app, const http::Request& request);

// POST "/pdf/annee", body: an optional JSON object with "canton" and "year" (defaults as on
// the year page). Stores the school year (pdf::year_pdf) as "programme-annuel-{canton}-{year}"
// and replies as export_planner does.
http::Response export_year(WebApp& app, const http::Request& request);

// POST "/api/calendar.ics", body: an optional JSON object with "canton" and "year" (defaults
// as on the planner page). Stores the school year as an iCalendar file (see
// planner::calendar_file) named "semainier-{canton}-{year}.ics", else "…-2.ics"…, each created
// exclusively; replies as export_response does, with the file as "text/calendar" when JSON is
// not preferred. 400 {"error"} for arguments the planner refuses; 500 {"error":
// kCalendarSaveFailed} when the file cannot be stored.
http::Response export_calendar(WebApp& app, const http::Request& request);

// GET "/api/calendar.ics?canton=&year=": the same file as a download, stored nowhere: a
// calendar application that subscribes to this address reads it again and again.
http::Response calendar_ics(WebApp& app, const http::Request& request);

// GET "/exports/{filename}": the stored PDF, shown inline, or a stored ".ics" file as a
// download. The standard 404 for any other name or one that stored_export refuses.
http::Response download_export(WebApp& app, const http::Request& request);

// POST "/api/exports/{filename}/open": runs the environment's PDF viewer on the stored PDF and
// waits for it. The standard 404 outside the native window (NATIVE_APP false) or for a name that
// stored_export refuses; 500 {"error": kExportOpenFailed} when the command cannot be started
// or fails; else {"ok": true}.
http::Response open_export(WebApp& app, const http::Request& request);

// The file that `filename` names in `exports_dir`, with symbolic links followed, when it is an
// existing regular file whose name ends with `extension` (lower case) and which lies directly in
// the resolved exports folder; nothing otherwise (a name holding "/" or NUL, "." or "..", a
// link that leads elsewhere, a missing folder).
std::optional<std::filesystem::path> stored_export(const std::filesystem::path& exports_dir,
                                                   std::string_view filename,
                                                   std::string_view extension = ".pdf");

}  // namespace velumo::web
