#pragma once
// What the web application takes from the machine it runs on: the date of today and the two
// programs it starts, the PDF viewer and the file browser. The program runs on the defaults
// (the local date, xdg-open); tests give create_app their own clock and commands.
//
// Thread-safety: the application copies its environment once, at create_app, and only reads
// it afterwards; `today` is called from any request thread, so a test clock that a test
// changes between requests must not be changed while a request is running.

#include <functional>
#include <string>
#include <vector>

#include "app/calendar/school_calendar.h"

namespace velumo::web {

struct Environment {
  // The date that the pages take for today: the editor's placement hint, the planner's week
  // and the planner export's defaults.
  std::function<calendar::Date()> today = calendar::local_today;

  // The program and leading arguments of the command that shows an exported PDF; the file's
  // path is appended as one more argument. Looked up in PATH, started directly (never through
  // a shell), awaited.
  std::vector<std::string> pdf_viewer{"xdg-open"};

  // The same for the command that shows the data folder; the folder is appended.
  std::vector<std::string> file_browser{"xdg-open"};
};

}  // namespace velumo::web
