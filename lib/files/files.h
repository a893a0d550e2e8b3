#pragma once
// Safe file writing for a folder that other processes and machines may write at the same
// time (a synced cloud folder): atomic replacement, exclusive and unique creation, temporary
// folders and write probes. All functions are thread-safe; failures throw
// std::filesystem::filesystem_error (or std::system_error) carrying the path.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Reads a whole file.
std::string read_file(const std::filesystem::path& path);

// Replaces (or creates) `destination` with `bytes` atomically: writes a uniquely named
// temporary file ending in ".tmp" in the destination's folder (mode 0600), fsyncs it, renames
// it over the destination, then fsyncs the folder. On any failure the temporary file is
// removed and the destination is untouched.
void atomic_replace(const std::filesystem::path& destination, std::string_view bytes);

// The same, but just before the rename calls `recheck()`; if it throws, nothing is renamed,
// the temporary file is removed and the exception propagates.
template <typename Recheck>
void atomic_replace(const std::filesystem::path& destination, std::string_view bytes,
                    Recheck&& recheck);

// Creates `path` exclusively and writes `bytes` to it (fsynced). Returns false, touching
// nothing, when the name already exists (file, folder or link). If writing fails after the
// creation, the new file is removed again and the error thrown.
bool create_exclusive(const std::filesystem::path& path, std::string_view bytes);

// Creates "{base}{extension}" in `folder`, else "{base}-2{extension}", "{base}-3{extension}"…,
// exclusively, and writes `bytes`. Returns the path created.
std::filesystem::path create_unique(const std::filesystem::path& folder, std::string_view base,
                                    std::string_view extension, std::string_view bytes);

// Makes the names created, renamed or removed in `folder` durable (an fsync of the folder):
// until then a power cut may undo them. A file system that refuses to sync folders is not an
// error.
void sync_folder(const std::filesystem::path& folder);

// Creates `folder` and its missing parents, like std::filesystem::create_directories, and
// makes each new name durable by syncing the folder that holds it.
void create_folders(const std::filesystem::path& folder);

// A new folder in the system's temporary area named "{prefix}XXXXXX".
std::filesystem::path make_temp_dir(std::string_view prefix);

// Checks that files can be created in `folder` with an anonymous temporary file that leaves
// no entry behind. Throws on failure.
void write_probe(const std::filesystem::path& folder);

}  // namespace files

#include "lib/files/files_impl.h"
