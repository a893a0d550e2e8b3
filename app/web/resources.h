#pragma once
// Where the application's read-only resources (templates/, static/, schema/) live.

#include <filesystem>

namespace velumo::web {

// The resource folder, first match wins:
//   1. the environment variable VELUMO_RESOURCE_DIR, when set and not empty (tests, or a
//      binary pointed at a modified copy of the resources);
//   2. <folder of the executable>/../share/velumo, when it holds "templates" (an installed
//      program: PREFIX/bin/velumo next to PREFIX/share/velumo);
//   3. the source tree the program was built from (a development run).
// Looks at no file beyond those two checks; the folder's content is read only when a request
// needs it.
std::filesystem::path find_resource_dir();

}  // namespace velumo::web
