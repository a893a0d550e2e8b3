#pragma once
// The planner's days and the teacher's planner settings, kept in "semainier.json" in the
// data root.

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velumo::planner {

struct Day {
  std::string_view key;   // "monday" ... "friday"
  std::string_view name;  // French
};

// Monday to Friday; a day's index is its distance in days from the week's Monday.
inline constexpr std::array<Day, 5> DAYS{{{"monday", "Lundi"},
                                          {"tuesday", "Mardi"},
                                          {"wednesday", "Mercredi"},
                                          {"thursday", "Jeudi"},
                                          {"friday", "Vendredi"}}};

// The index of a day key in DAYS, or nullopt for anything else.
std::optional<int> day_index(std::string_view key);

// Periods are numbered through the day: 1..morning, then morning+1..morning+afternoon.
struct PlannerSettings {
  int morning = 4;    // 0 to 10
  int afternoon = 2;  // 0 to 10; morning + afternoon >= 1
  bool wednesday_afternoon = false;
  std::string canton = "vd";  // a code of CANTONS

  bool operator==(const PlannerSettings&) const = default;
};

inline const PlannerSettings DEFAULT_SETTINGS{4, 2, false, "vd"};

// Checks a parsed JSON value and returns the four settings (other members dropped, a missing
// canton read as "vd"). Whole numbers are JSON integers only (not 4.0, 4e0 or true). Throws
// velumo::InvalidInput with the French message of the first test that fails.
PlannerSettings validate_settings(const nlohmann::ordered_json& settings);

// The settings of "semainier.json" in `root`, or DEFAULT_SETTINGS when the file is missing,
// unreadable, not UTF-8 JSON or refused by validate_settings. Never throws; never writes.
PlannerSettings read_settings(const std::filesystem::path& root);

// The file text of the settings: the four members in record order, one per line indented by
// two spaces, closing brace on its own line, no final line break.
std::string settings_file_text(const PlannerSettings& settings);

// The file text of the settings saved over a file whose members were `previous` (as
// own_calendar::read_settings_members gives them): the four settings first, then every other
// member of `previous` (the school's closures among them) in its order and with its value.
// With no other member this is settings_file_text(settings).
std::string settings_file_text(const PlannerSettings& settings,
                               const nlohmann::ordered_json& previous);

}  // namespace velumo::planner
