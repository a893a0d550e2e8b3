#pragma once
// The names of what a data folder holds, owned here and nowhere else:
//
//   lessons/          one "{slug}.yaml" file per lesson
//   exports/          the exported PDF files
//   archives/         one sub-folder per archiving act (earlier versions, deleted lessons)
//   semainier.json    the planner settings
//
// Every module that reaches into a data folder derives its paths from the data root through
// these functions, so that they all follow a switch of the root and agree on the names. The
// paths are built as given (never made absolute) and nothing is created or checked here.

#include <array>
#include <filesystem>
#include <string_view>

namespace velumo::layout {

inline constexpr std::string_view LESSONS_FOLDER = "lessons";
inline constexpr std::string_view EXPORTS_FOLDER = "exports";
inline constexpr std::string_view ARCHIVES_FOLDER = "archives";
inline constexpr std::string_view PLANNER_SETTINGS_FILE = "semainier.json";

// The three folders, in the order in which a new data folder gets them.
inline constexpr std::array<std::string_view, 3> FOLDERS{LESSONS_FOLDER, EXPORTS_FOLDER,
                                                         ARCHIVES_FOLDER};

inline std::filesystem::path lessons_dir(const std::filesystem::path& root) {
  return root / LESSONS_FOLDER;
}

inline std::filesystem::path exports_dir(const std::filesystem::path& root) {
  return root / EXPORTS_FOLDER;
}

inline std::filesystem::path archives_dir(const std::filesystem::path& root) {
  return root / ARCHIVES_FOLDER;
}

inline std::filesystem::path planner_settings_file(const std::filesystem::path& root) {
  return root / PLANNER_SETTINGS_FILE;
}

}  // namespace velumo::layout
