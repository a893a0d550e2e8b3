#pragma once
// The building blocks of archiving: stamped folders that are never reused, moving entries
// into them, and the in-process guard that keeps two writers of one file in this process
// from replacing each other's version unseen.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

namespace velumo::lessons {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Creates "{prefix}{stamp}" in `archives_dir`, creating `archives_dir` and its parents when
// missing. The last level is created with mkdir, so a folder is never shared by two archiving
// acts; its name is durable (`archives_dir` synced) when it is returned. When the name is taken
// (another process or thread archived in the same microsecond), the act waits for the next stamp
// that `clock` gives; a clock that stays on a taken stamp for a second ends in
// std::filesystem::filesystem_error (file_exists), as does any other failure.
std::filesystem::path make_archive_folder(const std::filesystem::path& archives_dir,
                                          std::string_view prefix,
                                          const Clock& clock = std::chrono::system_clock::now);

// Moves a file, link or folder to `to` (which must not exist): a rename, or across file
// systems a copy followed by the removal of the source. The move is durable when it returns:
// the destination's folder is synced before the source's, so that a power cut leaves the
// entry in one of the two places or both, never in neither. Throws filesystem_error.
void move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// The mutex that guards the last step of a replacement or move of the lesson file at `path`
// against the same step of another thread. Different paths may share a mutex.
std::mutex& file_guard(const std::filesystem::path& path);

}  // namespace velumo::lessons
