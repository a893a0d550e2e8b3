#include "app/web/routes.h"

#include "app/web/calendars_api.h"
#include "app/web/conflicts_pages.h"
#include "app/web/create_app.h"
#include "app/web/data_folder.h"
#include "app/web/drafts.h"
#include "app/web/editor.h"
#include "app/web/exports.h"
#include "app/web/history_pages.h"
#include "app/web/home.h"
#include "app/web/lessons_api.h"
#include "app/web/planner_moves.h"
#include "app/web/planner_page.h"
#include "app/web/search_api.h"
#include "app/web/setup.h"
#include "app/web/year_page.h"

namespace velumo::web {
namespace {

void add(WebApp& app, std::string method, std::string pattern, std::string name,
         PageHandler handler, ErrorReplies replies = ErrorReplies::kPage) {
  app.http().route(std::move(method), std::move(pattern), std::move(name),
                   [&app, handler, replies](const http::Request& request) -> http::Response {
                     try {
                       return handler(app, request);
                     } catch (...) {
                       auto reply = error_reply(std::current_exception(), replies);
                       if (!reply) throw;
                       return std::move(*reply);
                     }
                   });
}

}  // namespace

// One route group, "main", in this order (each handler lives in the file of its group):
//   GET  /                               index                 home.cpp
//   GET  /new                            new_lesson            editor.cpp
//   GET  /lesson/{slug}                  edit                  editor.cpp
//   POST /settings/open-data-directory   open_data_directory   data_folder.cpp
//   POST /settings/change-data-directory change_data_directory data_folder.cpp
//   POST /api/lessons                    save_lesson           lessons_api.cpp
//   POST /api/lessons/duplicate          duplicate_lesson      lessons_api.cpp
//   POST /api/lessons/merge              merge_lesson          lessons_api.cpp
//   POST /api/lessons/{slug}/delete      delete_lesson         lessons_api.cpp
//   GET  /api/lessons/{slug}/revision    lesson_revision       lessons_api.cpp
//   POST /api/sequences/delete           delete_sequence       lessons_api.cpp
//   POST /preview                        preview               editor.cpp
//   GET  /setup                          setup                 setup.cpp
//   POST /pdf                            pdf                   exports.cpp
//   GET  /exports/{filename}             download_export       exports.cpp
//   POST /api/exports/{filename}/open    open_export           exports.cpp
//   GET  /semainier                      planner               planner_page.cpp
//   POST /pdf/planner                    export_planner        exports.cpp
//   POST /pdf/sequence                   export_sequence       exports.cpp
//   POST /pdf/planner/folder             export_week_folder    exports.cpp
//   GET  /annee                          year_page             year_page.cpp
//   POST /pdf/annee                      export_year           exports.cpp
//   GET  /api/calendar.ics               calendar_ics          exports.cpp
//   POST /api/calendar.ics               export_calendar       exports.cpp
//   POST /api/planner/settings           planner_settings      planner_page.cpp
//   POST /api/planner/move               planner_move          planner_moves.cpp
//   POST /api/planner/shift              planner_shift         planner_moves.cpp
//   POST /api/planner/carry              planner_carry         planner_moves.cpp
//   POST /api/planner/undo               planner_undo          planner_moves.cpp
//   GET  /api/lessons/{slug}/versions    lesson_versions       history_pages.cpp
//   GET  /api/lessons/{slug}/versions/{id} lesson_version       history_pages.cpp
//   POST /api/lessons/{slug}/restore     restore_lesson_version history_pages.cpp
//   POST /api/trash/restore              restore_deleted       history_pages.cpp
//   GET  /corbeille                      trash                 history_pages.cpp
//   GET  /conflits                       conflicts             conflicts_pages.cpp
//   GET  /conflits/{file}                conflict              conflicts_pages.cpp
//   GET  /api/conflicts                  list_conflicts        conflicts_pages.cpp
//   GET  /api/conflicts/{file}           conflict_comparison   conflicts_pages.cpp
//   POST /api/conflicts/resolve          resolve_conflict      conflicts_pages.cpp
//   POST /api/conflicts/keep-both        keep_both_versions    conflicts_pages.cpp
//   GET  /api/drafts                     get_draft             drafts.cpp
//   POST /api/drafts                     save_draft            drafts.cpp
//   POST /api/drafts/discard             discard_draft         drafts.cpp
//   GET  /api/search                     search_lessons        search_api.cpp
//   GET  /api/calendars                  list_calendars        calendars_api.cpp
//   POST /api/calendars/preview          preview_calendars     calendars_api.cpp
//   POST /api/calendars/years            add_calendar_years    calendars_api.cpp
//   POST /api/calendars/closures         save_school_closures  calendars_api.cpp
//   GET  /static/{path}                  (static files)
// "/bootstrap" has no route: only the desktop's before-hook answers it.
void register_routes(WebApp& app) {
  add(app, "GET", "/", "index", index);
  add(app, "GET", "/new", "new_lesson", new_lesson);
  add(app, "GET", "/lesson/{slug}", "edit", edit);
  add(app, "POST", "/settings/open-data-directory", "open_data_directory", open_data_directory);
  add(app, "POST", "/settings/change-data-directory", "change_data_directory",
      change_data_directory);
  add(app, "POST", "/api/lessons", "save_lesson", save_lesson, ErrorReplies::kOkFalse);
  add(app, "POST", "/api/lessons/duplicate", "duplicate_lesson", duplicate_lesson,
      ErrorReplies::kOkFalse);
  add(app, "POST", "/api/lessons/merge", "merge_lesson", merge_lesson, ErrorReplies::kOkFalse);
  add(app, "POST", "/api/lessons/{slug}/delete", "delete_lesson", delete_lesson);
  add(app, "GET", "/api/lessons/{slug}/revision", "lesson_revision", lesson_revision);
  add(app, "POST", "/api/sequences/delete", "delete_sequence", delete_sequence);
  add(app, "POST", "/preview", "preview", preview);
  add(app, "GET", "/setup", "setup", setup);
  add(app, "POST", "/pdf", "pdf", pdf, ErrorReplies::kError);
  add(app, "GET", "/exports/{filename}", "download_export", download_export);
  add(app, "POST", "/api/exports/{filename}/open", "open_export", open_export);
  add(app, "GET", "/semainier", "planner", planner);
  add(app, "POST", "/pdf/planner", "export_planner", export_planner, ErrorReplies::kError);
  add(app, "POST", "/pdf/sequence", "export_sequence", export_sequence, ErrorReplies::kError);
  add(app, "POST", "/pdf/planner/folder", "export_week_folder", export_week_folder,
      ErrorReplies::kError);
  add(app, "GET", "/annee", "year_page", year_page);
  add(app, "POST", "/pdf/annee", "export_year", export_year, ErrorReplies::kError);
  add(app, "GET", "/api/calendar.ics", "calendar_ics", calendar_ics, ErrorReplies::kError);
  add(app, "POST", "/api/calendar.ics", "export_calendar", export_calendar, ErrorReplies::kError);
  add(app, "POST", "/api/planner/settings", "planner_settings", planner_settings,
      ErrorReplies::kOkFalse);
  add(app, "POST", "/api/planner/move", "planner_move", planner_move, ErrorReplies::kOkFalse);
  add(app, "POST", "/api/planner/shift", "planner_shift", planner_shift, ErrorReplies::kOkFalse);
  add(app, "POST", "/api/planner/carry", "planner_carry", planner_carry, ErrorReplies::kOkFalse);
  add(app, "POST", "/api/planner/undo", "planner_undo", planner_undo);
  add(app, "GET", "/api/lessons/{slug}/versions", "lesson_versions", lesson_versions);
  add(app, "GET", "/api/lessons/{slug}/versions/{id}", "lesson_version", lesson_version);
  add(app, "POST", "/api/lessons/{slug}/restore", "restore_lesson_version", restore_lesson_version,
      ErrorReplies::kOkFalse);
  add(app, "POST", "/api/trash/restore", "restore_deleted", restore_deleted);
  add(app, "GET", "/corbeille", "trash", trash);
  add(app, "GET", "/conflits", "conflicts", conflicts_page);
  add(app, "GET", "/conflits/{file}", "conflict", conflict_page);
  add(app, "GET", "/api/conflicts", "list_conflicts", list_conflicts);
  add(app, "GET", "/api/conflicts/{file}", "conflict_comparison", conflict_comparison,
      ErrorReplies::kError);
  add(app, "POST", "/api/conflicts/resolve", "resolve_conflict", resolve_conflict,
      ErrorReplies::kOkFalse);
  add(app, "POST", "/api/conflicts/keep-both", "keep_both_versions", keep_both_versions,
      ErrorReplies::kOkFalse);
  add(app, "GET", "/api/drafts", "get_draft", get_draft);
  add(app, "POST", "/api/drafts", "save_draft", save_draft);
  add(app, "POST", "/api/drafts/discard", "discard_draft", discard_draft);
  add(app, "GET", "/api/search", "search_lessons", search_lessons, ErrorReplies::kError);
  add(app, "GET", "/api/calendars", "list_calendars", list_calendars);
  add(app, "POST", "/api/calendars/preview", "preview_calendars", preview_calendars,
      ErrorReplies::kOkFalse);
  add(app, "POST", "/api/calendars/years", "add_calendar_years", add_calendar_years,
      ErrorReplies::kOkFalse);
  add(app, "POST", "/api/calendars/closures", "save_school_closures", save_school_closures,
      ErrorReplies::kOkFalse);
  app.http().serve_static("/static/", app.resource_dir() / "static");
}

}  // namespace velumo::web
