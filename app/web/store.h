#pragma once
// How route handlers reach the lesson files and the data folder: `store`, the one way in which
// a handler builds its lesson store, and `data_directory`, the folder that the pages show.

#include <string>

#include "app/lessons/lesson_store.h"
#include "app/web/config.h"

namespace velumo::web {

class WebApp;

// A fresh store on the current LESSONS_DIR and SCHEMA_PATH. Every call reads the schema anew,
// so the next call after a data-folder switch works in the new folder. Throws
// std::runtime_error when the schema is missing or not JSON.
lessons::LessonStore store(const WebApp& app);

// The same on the lessons folder of one snapshot, for a handler that also needs ROOT and must
// not see a switch in between.
lessons::LessonStore store(const WebApp& app, const DataFolders& folders);

// Reads and parses every lesson file once, as the home page does, so that the first page
// finds them in the parse memo (at launch, on a thread of its own, while the window starts).
// Never throws.
void warm_lesson_list(const WebApp& app) noexcept;

// The folder shown as the data folder: the data location's folder when the launcher set
// DATA_LOCATION (empty while none is chosen), else ROOT.
std::string data_directory(const WebApp& app);

}  // namespace velumo::web
