#pragma once
// The two data-folder endpoints. Both exist only with the desktop launcher (DATA_LOCATION set)
// and answer the standard 404 otherwise.

#include "app/web/create_app.h"
#include "lib/http/http.h"

namespace velumo::web {

inline constexpr char kOpenFolderFailed[] = "Impossible d’ouvrir le dossier.";
inline constexpr char kFolderNotWritable[] =
    "Ce dossier n’est pas accessible en écriture. Choisissez un autre emplacement.";

// POST "/settings/open-data-directory": shows the data folder in the file browser.
// {"ok": true}, or 500 {"ok": false, "error": kOpenFolderFailed}.
http::Response open_data_directory(WebApp& app, const http::Request& request);

// POST "/settings/change-data-directory": asks for a folder and moves the application to it.
// In the window the folder dialog answers; in the browser mode (no window) the JSON body's
// "path" is the answer, and a missing or empty one counts as a cancelled choice.
// {"ok": true, "path": new root} | {"ok": false, "cancelled": true} |
// 400 {"ok": false, "error": kFolderNotWritable} (nothing switched).
http::Response change_data_directory(WebApp& app, const http::Request& request);

}  // namespace velumo::web
