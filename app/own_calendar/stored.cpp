#include "app/own_calendar/stored.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/common/data_layout.h"
#include "lib/files/files.h"

namespace velumo::own_calendar {
namespace {

using Json = nlohmann::ordered_json;

std::optional<Json> read_json(const std::filesystem::path& file) {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return Json::parse(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::size_t canton_rank(std::string_view code) {
  for (std::size_t i = 0; i < calendar::CANTONS.size(); ++i) {
    if (calendar::CANTONS[i].code == code) return i;
  }
  return calendar::CANTONS.size();
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::filesystem::path added_years_file(const std::filesystem::path& root) {
  return root / ADDED_YEARS_FILE;
}

std::vector<AddedYear> read_added_years(const std::filesystem::path& root) {
  std::vector<AddedYear> out;
  const std::optional<Json> file = read_json(added_years_file(root));
  if (!file || !file->is_object()) return out;
  auto years = file->find("years");
  if (years == file->end() || !years->is_array()) return out;
  for (const Json& entry : *years) {
    try {
      AddedYear year = added_year_from_json(entry);
      auto same = std::find_if(out.begin(), out.end(), [&](const AddedYear& y) {
        return y.canton == year.canton && y.year == year.year;
      });
      if (same == out.end()) out.push_back(std::move(year));
    } catch (const std::exception&) {
      // Left out: the pages then say that the year is not carried.
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const AddedYear& a, const AddedYear& b) {
    return canton_rank(a.canton) != canton_rank(b.canton)
               ? canton_rank(a.canton) < canton_rank(b.canton)
               : a.year < b.year;
  });
  return out;
}

std::string added_years_file_text(const std::vector<AddedYear>& years) {
  std::string text = "{\n  \"years\": [";
  for (std::size_t i = 0; i < years.size(); ++i) {
    const Json year = added_year_json(years[i]);
    text += i == 0 ? "\n" : ",\n";
    text += "    {\n";
    bool first_member = true;
    for (const auto& [key, value] : year.items()) {
      if (!first_member) text += ",\n";
      first_member = false;
      text += "      " + dump(Json(key)) + ": ";
      if (value.is_array()) {
        text += "[";
        for (std::size_t c = 0; c < value.size(); ++c) {
          text += (c == 0 ? "\n        " : ",\n        ") + dump(value[c]);
        }
        text += value.empty() ? "]" : "\n      ]";
      } else {
        text += dump(value);
      }
    }
    text += "\n    }";
  }
  text += years.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return text;
}

void store_added_years(const std::filesystem::path& root, const std::vector<AddedYear>& years) {
  std::vector<AddedYear> all = read_added_years(root);
  for (const AddedYear& year : years) {
    auto same = std::find_if(all.begin(), all.end(), [&](const AddedYear& y) {
      return y.canton == year.canton && y.year == year.year;
    });
    if (same != all.end()) {
      *same = year;
    } else {
      all.push_back(year);
    }
  }
  std::stable_sort(all.begin(), all.end(), [](const AddedYear& a, const AddedYear& b) {
    return canton_rank(a.canton) != canton_rank(b.canton)
               ? canton_rank(a.canton) < canton_rank(b.canton)
               : a.year < b.year;
  });
  files::atomic_replace(added_years_file(root), added_years_file_text(all));
}

Json read_settings_members(const std::filesystem::path& root) {
  std::optional<Json> file = read_json(layout::planner_settings_file(root));
  if (!file || !file->is_object()) return Json::object();
  return std::move(*file);
}

std::vector<SchoolClosure> read_school_closures(const std::filesystem::path& root) {
  std::vector<SchoolClosure> out;
  const Json members = read_settings_members(root);
  auto closures = members.find("closures");
  if (closures == members.end() || !closures->is_array()) return out;
  for (const Json& entry : *closures) {
    if (!entry.is_object() || !entry.contains("canton")) continue;
    try {
      std::vector<SchoolClosure> one =
          school_closures_from_json(entry.at("canton"), Json::array({entry}));
      out.push_back(std::move(one.front()));
    } catch (const std::exception&) {
      // Left out: a closure that does not read closes nothing.
    }
  }
  return out;
}

std::string settings_members_text(const Json& members) {
  std::string text = "{";
  bool first_member = true;
  for (const auto& [key, value] : members.items()) {
    text += first_member ? "\n  " : ",\n  ";
    first_member = false;
    text += dump(Json(key)) + ": ";
    if (value.is_array() && !value.empty()) {
      text += "[";
      for (std::size_t i = 0; i < value.size(); ++i) {
        text += (i == 0 ? "\n    " : ",\n    ") + dump(value[i]);
      }
      text += "\n  ]";
    } else {
      text += dump(value);
    }
  }
  text += first_member ? "}" : "\n}";
  return text;
}

void store_school_closures(const std::filesystem::path& root, std::string_view canton,
                           const std::vector<SchoolClosure>& closures) {
  // Without settings the planner keeps its defaults: the closures alone are written.
  Json members = read_settings_members(root);
  Json kept = Json::array();
  auto old = members.find("closures");
  if (old != members.end() && old->is_array()) {
    for (const Json& entry : *old) {
      const bool of_canton = entry.is_object() && entry.contains("canton") &&
                             entry.at("canton").is_string() && entry.at("canton") == canton;
      if (!of_canton) kept.push_back(entry);
    }
  }
  for (const SchoolClosure& c : closures) kept.push_back(school_closure_json(c));
  members["closures"] = std::move(kept);
  files::atomic_replace(layout::planner_settings_file(root), settings_members_text(members));
}

}  // namespace velumo::own_calendar
