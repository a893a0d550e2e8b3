/*
 * Builds lesson stores from the current configuration, pre-reads the lesson list at launch, and
 * reports the data folder to show, preferring the data location over ROOT.
 */
#include "app/web/store.h"

#include "app/location/data_location.h"
#include "app/web/create_app.h"

namespace velumo::web {

lessons::LessonStore store(const WebApp& app) { return store(app, app.config().folders()); }

lessons::LessonStore store(const WebApp& app, const DataFolders& folders) {
  return lessons::LessonStore(folders.lessons_dir, app.config().schema_path());
}

void warm_lesson_list(const WebApp& app) noexcept {
  try {
    // The listing is discarded; only its side effect of filling the parse memo is wanted.
    static_cast<void>(store(app).listing());
  } catch (...) {
    // No schema, no folder: the first page says so itself.
  }
}

std::string data_directory(const WebApp& app) {
  if (const location::DataLocation* location = app.config().data_location()) {
    const auto root = location->root();
    // A data location whose root is not chosen yet gives the empty text, not ROOT.
    return root ? root->string() : std::string();
  }
  return app.config().root().string();
}

}  // namespace velumo::web
