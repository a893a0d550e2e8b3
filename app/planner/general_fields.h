#pragma once
// Reading the planning fields of a lesson's general section, as placement resolution and the
// planner's moves both read them: tolerant of documents that the schema would refuse.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velumo::planner {

// The member `name` of a mapping; null when absent or when `general` is no mapping.
inline const nlohmann::ordered_json& member(const nlohmann::ordered_json& general,
                                            std::string_view name) {
  static const nlohmann::ordered_json null;
  if (!general.is_object()) return null;
  const auto it = general.find(name);
  return it == general.end() ? null : *it;
}

// A planning field is set unless it is absent, null or the empty text.
inline bool is_set(const nlohmann::ordered_json& value) {
  return !value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty());
}

// Texts as written; other scalars as their JSON spelling, so that a number that slipped past
// the schema still reads and anything stranger fails to read instead of vanishing.
inline std::string text_of(const nlohmann::ordered_json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace velumo::planner
