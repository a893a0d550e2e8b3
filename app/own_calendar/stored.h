#pragma once
// The added school years ("calendriers.json") and the school's own closures (member
// "closures" of "semainier.json") in the data folder. Both files are synced: they are read
// anew at each use and written only when the teacher changes them, through an atomic
// replacement.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/own_calendar/added_years.h"

namespace velumo::own_calendar {

inline constexpr std::string_view ADDED_YEARS_FILE = "calendriers.json";

std::filesystem::path added_years_file(const std::filesystem::path& root);

// The added years of `root`, sorted by canton (in CANTONS order) and year. A missing or
// unreadable file gives none; an entry that fails added_year_from_json (another computer's
// typo, a year Velumo now carries) is left out. Never throws.
std::vector<AddedYear> read_added_years(const std::filesystem::path& root);

// Stores `years` beside the ones already there, each replacing the entries of the same canton
// and start year. The caller has checked them. Every other stored entry stays as it was, even
// one that does not read. Throws velumo::InvalidInput, writing nothing, when the file is there
// but is not a JSON object with a list "years" (half synced, damaged); a file-system error when
// the file cannot be replaced (the old one then stays as it was).
void store_added_years(const std::filesystem::path& root, const std::vector<AddedYear>& years);

// The text of "calendriers.json" for `years`.
std::string added_years_file_text(const std::vector<AddedYear>& years);

// The school closures of "semainier.json" in `root`, all cantons, in file order. A file or a
// member that is missing or unreadable gives none; an entry that does not read is left out.
// Never throws.
std::vector<SchoolClosure> read_school_closures(const std::filesystem::path& root);

// Replaces the school closures of `canton` in "semainier.json" by `closures`, keeping those of
// the other cantons, the entries that do not read and every other member as they are. A missing
// file gets the closures alone (the planner then keeps its default settings). Throws
// velumo::InvalidInput, writing nothing, when the file is there but is not a JSON object with a
// list "closures" (half synced, damaged); a file-system error when the file cannot be replaced
// (the old one then stays as it was).
void store_school_closures(const std::filesystem::path& root, std::string_view canton,
                           const std::vector<SchoolClosure>& closures);

// The members of the settings file as a JSON object: the parsed file when it is one, else an
// empty object. Never throws.
nlohmann::ordered_json read_settings_members(const std::filesystem::path& root);

// The text of "semainier.json" for `members`: one member per line indented by two spaces, a
// list one element per line, the closing brace on its own line, no final line break. For the
// four grid settings alone this is the layout the planner has always written.
std::string settings_members_text(const nlohmann::ordered_json& members);

}  // namespace velumo::own_calendar
