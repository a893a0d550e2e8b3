#pragma once
// The names that sync clients give the files they leave in a lessons folder: the conflict
// copy kept beside a lesson that two computers changed before they synced, and their own
// temporary and hidden files, which are neither lessons nor errors.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velumo::lessons {

enum class SyncClient { syncthing, nextcloud, dropbox, kdrive, onedrive, icloud, google_drive };

// "Syncthing", "Nextcloud", "Dropbox", "kDrive", "OneDrive", "iCloud", "Google Drive".
std::string_view sync_client_name(SyncClient client);

// True for a file name (no folder) that a sync client uses for itself: ".syncthing.*.tmp",
// "~syncthing~*.tmp", ".~lock.*", ".*.~xxxxxxxx", "*.partial", ".dropbox.cache",
// ".kDrive-cache", ".*.icloud", ".stfolder", ".stversions".
bool is_sync_client_file(std::string_view name);

struct ConflictCopyName {
  std::string slug;  // the lesson it is a copy of (whose file may be gone)
  SyncClient client;
};

// The lesson and client of a conflict copy named `stem` (the file name, composed (NFC),
// without ".yaml"), or nothing when the name is no copy's. A stem that is itself a valid slug
// is always a lesson. Where several slugs could start the name, the longest one for which
// `is_lesson` is true wins, else the longest valid one.
std::optional<ConflictCopyName> conflict_copy_name(
    std::string_view stem, const std::function<bool(std::string_view)>& is_lesson);

}  // namespace velumo::lessons
