/*
 * Reads, checks and writes the teacher's planner settings. half_day reads one half-day count.
 * validate_settings runs its tests in a fixed order and throws the first failure's French message.
 * read_settings wraps the whole read in a fallback to DEFAULT_SETTINGS. The two settings_file_text
 * overloads write the four settings, either alone or followed by every other member the previous
 * file held.
 */
#include "app/planner/settings.h"

#include <fstream>
#include <iterator>

#include "app/calendar/school_calendar.h"
#include "app/common/data_layout.h"
#include "app/common/errors.h"
#include "app/own_calendar/stored.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;

// A JSON integer from 0 to 10; booleans and numbers written with a fraction or an exponent
// (which parse as floats) are refused.
std::optional<int> half_day(const Json& object, const char* name) {
  auto it = object.find(name);
  // A missing member, or any value that is not a JSON integer (boolean, float, text), is refused.
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Non-negative integers may be stored as unsigned; they are checked as unsigned, so no
  // conversion is needed.
  if (it->is_number_unsigned()) {
    const auto v = it->get<unsigned long long>();
    if (v > 10) return std::nullopt;
    return static_cast<int>(v);
  }
  const auto v = it->get<long long>();
  if (v < 0 || v > 10) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

std::optional<int> day_index(std::string_view key) {
  for (std::size_t i = 0; i < DAYS.size(); ++i) {
    if (DAYS[i].key == key) return static_cast<int>(i);
  }
  return std::nullopt;
}

PlannerSettings validate_settings(const Json& settings) {
  if (!settings.is_object()) throw InvalidInput("Réglages invalides.");
  const auto morning = half_day(settings, "morning");
  // Afternoon is read only when morning is valid, and both failures share one message.
  const auto afternoon = morning ? half_day(settings, "afternoon") : std::nullopt;
  if (!morning || !afternoon) {
    throw InvalidInput("Indiquez entre 0 et 10 périodes par demi-journée.");
  }
  // 0 and 0 is refused; 0 and 2 is allowed.
  if (*morning + *afternoon == 0) {
    throw InvalidInput("Prévoyez au moins une période dans la journée.");
  }
  auto wednesday = settings.find("wednesday_afternoon");
  if (wednesday == settings.end() || !wednesday->is_boolean()) {
    throw InvalidInput("Réglage du mercredi invalide.");
  }
  // A missing canton means "vd"; a present one must be a text that canton_name knows.
  std::string canton = "vd";
  if (auto it = settings.find("canton"); it != settings.end()) {
    if (!it->is_string() || !calendar::canton_name(it->get_ref<const std::string&>())) {
      throw InvalidInput("Canton invalide.");
    }
    canton = it->get<std::string>();
  }
  return PlannerSettings{*morning, *afternoon, wednesday->get<bool>(), std::move(canton)};
}

PlannerSettings read_settings(const std::filesystem::path& root) {
  try {
    std::ifstream in(layout::planner_settings_file(root), std::ios::binary);
    // Missing or unopenable file: defaults. Parse errors and refusals by validate_settings are
    // caught below as std::exception.
    if (!in) return DEFAULT_SETTINGS;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return DEFAULT_SETTINGS;
    return validate_settings(Json::parse(bytes));
  } catch (const std::exception&) {
    return DEFAULT_SETTINGS;
  }
}

std::string settings_file_text(const PlannerSettings& settings) {
  // Written by hand to fix the layout. Only the canton goes through Json, which escapes it, and
  // ensure_ascii false keeps non-ASCII characters as they are.
  return "{\n  \"morning\": " + std::to_string(settings.morning) +
         ",\n  \"afternoon\": " + std::to_string(settings.afternoon) +
         ",\n  \"wednesday_afternoon\": " + (settings.wednesday_afternoon ? "true" : "false") +
         ",\n  \"canton\": " + Json(settings.canton).dump(-1, ' ', false) + "\n}";
}

std::string settings_file_text(const PlannerSettings& settings, const Json& previous) {
  // ordered_json keeps insertion order, so the four settings come first.
  Json members{{"morning", settings.morning},
               {"afternoon", settings.afternoon},
               {"wednesday_afternoon", settings.wednesday_afternoon},
               {"canton", settings.canton}};
  bool others = false;
  if (previous.is_object()) {
    for (const auto& [key, value] : previous.items()) {
      // The previous file's own four settings are skipped, so the new values win.
      if (members.contains(key)) continue;
      members[key] = value;
      others = true;
    }
  }
  // With no extra member, the text matches the plain overload exactly.
  if (!others) return settings_file_text(settings);
  return own_calendar::settings_members_text(members);
}

}  // namespace velumo::planner
