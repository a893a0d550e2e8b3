#pragma once
// Drafts: what the editor holds but has not saved, kept a moment behind the typing so that a
// killed program, a crash or a logout loses nothing. Drafts live in the user's own data folder,
// never in the data folder itself, so that a sync client never carries half-typed lessons to
// other machines:
//
//   $XDG_DATA_HOME/velumo/brouillons (else ~/.local/share/velumo/brouillons)
//     {first 16 hex digits of the SHA-256 of the data folder's path}/
//       dossier.txt          the data folder's path, for whoever looks
//       {slug}.json          the draft of a stored lesson
//       _nouvelle.json       the draft of the new-lesson page ("_" is in no slug)
//
// A draft file is written atomically: {"slug", "revision" (of the file the editor had read,
// empty for a new lesson), "stamp" (local time, "YYYYMMDD-HHMMSS-ffffff"), "lesson"}.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/web/config.h"
#include "app/web/routes.h"

namespace velumo::web {

// The folder of all drafts: $XDG_DATA_HOME/velumo/brouillons, else
// $HOME/.local/share/velumo/brouillons; nothing when neither variable is set (or relative).
std::optional<std::filesystem::path> drafts_home();

// The drafts folder of one data folder; nothing when there is no drafts home, or when it
// would lie inside the data folder.
std::optional<std::filesystem::path> draft_folder(const DataFolders& folders);

// The draft of `slug` ("" for the new-lesson page) in the current data folder, as stored;
// nothing when there is none, it does not read, or the slug is not valid.
std::optional<nlohmann::ordered_json> read_draft(const WebApp& app, std::string_view slug);

// GET "/api/drafts?slug=…" (slug empty or absent: the new-lesson page): {"ok": true, "draft":
// null} or {"ok": true, "draft": {"slug", "revision", "stamp", "date" (in French), "changed"
// (the lesson file is no longer the version the draft started from), "lesson"}}. A draft whose
// lesson is exactly the stored one (saved, but the page could not remove it) is removed and not
// offered. 404 for a slug outside the pattern.
http::Response get_draft(WebApp& app, const http::Request& request);

// POST "/api/drafts", body {"slug", "revision", "lesson"}: stores the draft, replacing the
// previous one. {"ok": true}; 400 for a bad body; 409 when drafts cannot be kept here. A draft
// of a stored lesson that holds exactly the lesson as stored (its save reached the program
// first) is not kept: the previous draft is removed instead.
http::Response save_draft(WebApp& app, const http::Request& request);

// Called once `lesson` has been saved as `slug` (`saved_from`: the slug it was saved under, ""
// for a new lesson): removes the draft of that page when it holds exactly what was saved, so
// that none outlives the save, whichever of the two reached the program first and whether or
// not the page's own removal comes.
void forget_saved_draft(const WebApp& app, std::string_view saved_from,
                        const nlohmann::ordered_json& lesson);

// POST "/api/drafts/discard", body {"slug"}: removes the draft if there is one. {"ok": true}.
http::Response discard_draft(WebApp& app, const http::Request& request);

}  // namespace velumo::web
