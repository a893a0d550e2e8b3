#pragma once
// The building blocks of archiving: stamped folders that are never reused, moving entries
// into them, and the in-process guard that keeps two writers of one file in this process
// from replacing each other's version unseen.

#include <filesystem>
#include <mutex>
#include <string_view>

namespace velumo::lessons {

// Creates "{prefix}{stamp}" in `archives_dir`, creating `archives_dir` and its parents when
// missing. The last level is created with mkdir, so an existing folder of that name fails
// (std::filesystem::filesystem_error) instead of being shared by two archiving acts.
std::filesystem::path make_archive_folder(const std::filesystem::path& archives_dir,
                                          std::string_view prefix);

// Moves a file, link or folder to `to` (which must not exist): a rename, or across file
// systems a copy followed by the removal of the source. Throws filesystem_error.
void move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

// The mutex that guards the last step of a replacement or move of the lesson file at `path`
// against the same step of another thread. Different paths may share a mutex.
std::mutex& file_guard(const std::filesystem::path& path);

}  // namespace velumo::lessons
