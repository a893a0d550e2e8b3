/*
 * Lays out lessons, planner weeks, week folders, sequence booklets and school years as PDFs, and
 * school years as iCalendar text, then stores each in the exports folder and answers with the
 * stored name as JSON or the bytes as an attachment. Every PDF handler calls velumo::pdf::fonts()
 * first, reads its arguments, builds a planner context or booklet from the current data folders
 * and the environment's today, and hands the bytes to export_response. The two calendar handlers
 * share calendar_of, and the fetch and open endpoints accept only names that stored_export
 * resolves directly inside the exports folder.
 */
#include "app/web/exports.h"

#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/booklets/booklet.h"
#include "app/booklets/week_folder.h"
#include "app/calendar/school_calendar.h"
#include "app/common/command.h"
#include "app/common/errors.h"
#include "app/lessons/general_section.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/own_calendar/calendars.h"
#include "app/pdf/booklet_pdf.h"
#include "app/pdf/fonts.h"
#include "app/pdf/lesson_pdf.h"
#include "app/pdf/planner_pdf.h"
#include "app/pdf/year_pdf.h"
#include "app/planner/calendar_file.h"
#include "app/planner/planner_context.h"
#include "app/planner/settings.h"
#include "app/web/create_app.h"
#include "app/web/planner_page.h"
#include "app/web/store.h"
#include "lib/files/files.h"
#include "lib/http/http.h"

namespace velumo::web {
namespace {

namespace fs = std::filesystem;

// The extension picks both the stored name and, in download_export, the type a fetched file is
// served as.
constexpr std::string_view kPdfExtension = ".pdf";
constexpr std::string_view kPdfType = "application/pdf";
constexpr std::string_view kCalendarExtension = ".ics";
constexpr std::string_view kCalendarType = "text/calendar; charset=utf-8";

// The first `count` code points of `text` (UTF-8), never splitting a sequence.
std::string_view first_code_points(std::string_view text, std::size_t count) {
  // Any byte whose top two bits are not 10 starts a code point. The cut falls just before start
  // number count+1, and && skips the increment on continuation bytes. With "été" (C3 A9 74 C3 A9)
  // and count 2, the starts at bytes 0, 2 and 3 find seen at 0, 1 and 2, so byte 3 matches and
  // "ét" is returned.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_code_point = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_code_point && seen++ == count) return text.substr(0, i);
  }
  return text;
}

http::Response error_reply(std::string_view message, int status) {
  return http::json_response({{"error", message}}, status);
}

}  // namespace

std::string export_base(std::string_view title) {
  // The slug is cut, not the title as typed, so the limit counts the slug's code points.
  return std::string(first_code_points(lessons::slugify(title), EXPORT_BASE_LENGTH));
}

http::Response export_response(const WebApp& app, const http::Request& request,
                               std::string pdf_bytes, std::string_view title) {
  fs::path stored;
  // The file is written before the reply is chosen, so both replies name a file that exists. Only
  // std::system_error and its subclasses become the 500 reply; any other exception propagates.
  try {
    stored = files::create_unique(app.config().exports_dir(), export_base(title), kPdfExtension,
                                  pdf_bytes);
  } catch (const std::system_error&) {  // filesystem_error included
    return error_reply(kExportSaveFailed, 500);
  }
  const std::string filename = stored.filename().string();
  if (http::prefers_json(request)) {
    return http::json_response(
        {{"ok", true}, {"filename", filename}, {"native", app.config().native_app()}});
  }
  return http::bytes_response(std::move(pdf_bytes), kPdfType, http::Disposition::kAttachment,
                              filename);
}

http::Response pdf(WebApp& app, const http::Request& request) {
  // Rendering is loaded at the first export of the process, not at start.
  velumo::pdf::fonts();
  const lessons::Lesson lesson = http::require_json(request);
  // Validation runs before layout, so an invalid lesson is refused before anything is rendered or
  // stored.
  store(app).validate(lesson);
  std::string bytes = velumo::pdf::lesson_pdf(lesson);
  const std::string title(lessons::GeneralSection::of_lesson(lesson).title.text());
  return export_response(app, request, std::move(bytes), title.empty() ? "lecon" : title);
}

http::Response export_planner(WebApp& app, const http::Request& request) {
  velumo::pdf::fonts();
  // Anything but a JSON object (no body, an unreadable one, null, an empty list…) means no
  // arguments, so the page's defaults apply.
  const planner::PlannerArguments arguments =
      planner::arguments_from_json(http::json_or_null(request, false));
  const DataFolders folders = app.config().folders();
  const planner::PlannerContext context = planner::planner_context(
      arguments, folders.root, store(app, folders), app.environment().today());
  std::string bytes = velumo::pdf::planner_pdf(context);
  // The name is built from the resolved context, so the canton, year and week that planner_context
  // fills in by default appear in it.
  const std::string title = "semainier-" + context.canton + "-" + std::to_string(context.year) +
                            "-semaine-" + std::to_string(context.week);
  return export_response(app, request, std::move(bytes), title);
}

http::Response export_sequence(WebApp& app, const http::Request& request) {
  velumo::pdf::fonts();
  const nlohmann::ordered_json body = http::require_json(request);
  // A body that is not an object, or a member that is neither text nor null, yields nothing; an
  // absent or null member counts as empty text, which is how a missing subject becomes "".
  const auto text_member = [&](const char* name) -> std::optional<std::string> {
    if (!body.is_object()) return std::nullopt;
    const auto found = body.find(name);
    if (found == body.end() || found->is_null()) return std::string();
    if (!found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const std::optional<std::string> sequence = text_member("sequence");
  const std::optional<std::string> subject = text_member("subject");
  if (!sequence || !subject) throw InvalidInput(std::string(booklets::NO_SEQUENCE_MESSAGE));
  const DataFolders folders = app.config().folders();
  // The canton comes from the saved planner settings, never from the body.
  const booklets::Booklet booklet = booklets::sequence_booklet(
      store(app, folders), *sequence, *subject, planner::read_settings(folders.root).canton,
      app.environment().today(), own_calendar::Calendars(folders.root));
  std::string bytes = velumo::pdf::booklet_pdf(booklet);
  return export_response(app, request, std::move(bytes), "sequence-" + booklet.sequence);
}

http::Response export_week_folder(WebApp& app, const http::Request& request) {
  velumo::pdf::fonts();
  const planner::PlannerArguments arguments =
      planner::arguments_from_json(http::json_or_null(request, false));
  const DataFolders folders = app.config().folders();
  // One store serves both the context and the week folder, so the grid and the lesson sheets are
  // read through the same store object.
  const lessons::LessonStore lesson_store = store(app, folders);
  const planner::PlannerContext context =
      planner::planner_context(arguments, folders.root, lesson_store, app.environment().today());
  std::string bytes =
      velumo::pdf::week_folder_pdf(context, booklets::week_folder(context, lesson_store));
  const std::string title = "dossier-semaine-" + std::to_string(context.week) + "-" +
                            context.canton + "-" + std::to_string(context.year);
  return export_response(app, request, std::move(bytes), title);
}

namespace {

// The planner's context of the school year that `arguments` choose.
planner::PlannerContext year_context(WebApp& app, planner::PlannerArguments arguments) {
  // arguments is a copy, so clearing its week leaves the caller's arguments untouched.
  arguments.week.reset();  // a whole year: the week is the planner's default, never refused
  const DataFolders folders = app.config().folders();
  return planner::planner_context(arguments, folders.root, store(app, folders),
                                  app.environment().today());
}

}  // namespace

http::Response export_year(WebApp& app, const http::Request& request) {
  velumo::pdf::fonts();
  const planner::PlannerContext context =
      year_context(app, planner::arguments_from_json(http::json_or_null(request, false)));
  std::string bytes = velumo::pdf::year_pdf(context, planner::year_plan(context));
  return export_response(app, request, std::move(bytes),
                         "programme-annuel-" + context.canton + "-" + std::to_string(context.year));
}

namespace {

// The calendar file of the school year that `arguments` choose, obtained as the planner's.
std::pair<std::string, std::string> calendar_of(WebApp& app,
                                                const planner::PlannerArguments& arguments) {
  const planner::PlannerContext context = year_context(app, arguments);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Text and base name come from one context, so the file's name matches the year it holds.
  return {planner::calendar_file(context, now), planner::calendar_file_base(context)};
}

}  // namespace

http::Response export_calendar(WebApp& app, const http::Request& request) {
  auto [text, base] =
      calendar_of(app, planner::arguments_from_json(http::json_or_null(request, false)));
  fs::path stored;
  try {
    // The same storing and replies as export_response, but with the calendar's own base (not
    // slugified here), the .ics extension, the calendar type and kCalendarSaveFailed.
    stored = files::create_unique(app.config().exports_dir(), base, kCalendarExtension, text);
  } catch (const std::system_error&) {  // filesystem_error included
    return error_reply(kCalendarSaveFailed, 500);
  }
  const std::string filename = stored.filename().string();
  if (http::prefers_json(request)) {
    return http::json_response(
        {{"ok", true}, {"filename", filename}, {"native", app.config().native_app()}});
  }
  return http::bytes_response(std::move(text), kCalendarType, http::Disposition::kAttachment,
                              filename);
}

http::Response calendar_ics(WebApp& app, const http::Request& request) {
  // Arguments come from the query string and nothing is stored: each request renders the calendar
  // again, and its name never gets a numeric suffix.
  auto [text, base] = calendar_of(app, planner::arguments_from_query(request.query));
  return http::bytes_response(std::move(text), kCalendarType, http::Disposition::kAttachment,
                              base + std::string(kCalendarExtension));
}

std::optional<fs::path> stored_export(const fs::path& exports_dir, std::string_view filename,
                                      std::string_view extension) {
  // These checks run before any filesystem call, so a name such as "../x.pdf" is refused by its
  // slash without the disk being read.
  if (filename.empty() || filename == "." || filename == ".." ||
      filename.find('/') != std::string_view::npos ||
      filename.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::error_code error;
  // canonical fails on a path that does not exist, so a missing folder or file yields nothing; it
  // also follows every symbolic link.
  const fs::path folder = fs::canonical(exports_dir, error);
  if (error) return std::nullopt;
  const fs::path file = fs::canonical(folder / fs::path(std::string(filename)), error);
  if (error) return std::nullopt;
  // Comparing with the resolved folder refuses a link that leads out of it, and the extension is
  // checked on the resolved name, so a link named "a.pdf" to a file with another extension is
  // refused.
  if (file.parent_path() != folder || !file.filename().string().ends_with(extension)) {
    return std::nullopt;
  }
  if (!fs::is_regular_file(file, error) || error) return std::nullopt;
  return file;
}

http::Response download_export(WebApp& app, const http::Request& request) {
  const std::string filename = request.param("filename");
  // The extension alone picks the branch; any name ending neither in ".pdf" nor in ".ics" is the
  // standard 404 before the disk is read.
  const bool calendar = filename.ends_with(kCalendarExtension);
  if (!filename.ends_with(kPdfExtension) && !calendar) return http::standard_reply(404);
  const std::optional<fs::path> file = stored_export(app.config().exports_dir(), filename,
                                                     calendar ? kCalendarExtension : kPdfExtension);
  if (!file) return http::standard_reply(404);
  http::Response response =
      calendar ? http::file_response(*file, kCalendarType, http::Disposition::kAttachment, filename)
               : http::file_response(*file, kPdfType, http::Disposition::kInline, filename);
  response.set_header("X-Content-Type-Options", "nosniff");
  return response;
}

http::Response open_export(WebApp& app, const http::Request& request) {
  if (!app.config().native_app()) return http::standard_reply(404);
  const std::optional<fs::path> file =
      stored_export(app.config().exports_dir(), request.param("filename"));
  if (!file) return http::standard_reply(404);
  try {
    run_command_on(app.environment().pdf_viewer, file->string());
  } catch (const std::exception& failure) {
    // The page says the PDF could not be opened; whoever runs Velumo from a terminal learns why.
    std::cerr << "Velumo : PDF non ouvert : " << failure.what() << '\n';
    return error_reply(kExportOpenFailed, 500);
  }
  return http::json_response({{"ok", true}});
}

}  // namespace velumo::web
