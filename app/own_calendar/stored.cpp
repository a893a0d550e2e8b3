#include "app/own_calendar/stored.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/common/data_layout.h"
#include "app/common/errors.h"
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

// The object held by `file` before it is rewritten, or nullopt when there is no such file.
// A file that is there but does not read as an object whose `list` member (when present) is a
// list is refused: it may be half synced or written by another hand, and rewriting it would
// lose what it holds.
std::optional<Json> file_to_rewrite(const std::filesystem::path& file, const char* list) {
  const std::string name = file.filename().string();
  const std::string refused =
      "Le fichier « " + name +
      " » du dossier de données est illisible (peut-être en cours de synchronisation) : rien "
      "n’a été enregistré. Réessayez dans un moment ; s’il reste illisible, réparez-le ou "
      "déplacez-le.";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) throw InvalidInput(refused);
  std::optional<Json> read = read_json(file);
  if (!read || !read->is_object()) throw InvalidInput(refused);
  auto member = read->find(list);
  if (member != read->end() && !member->is_array()) throw InvalidInput(refused);
  return read;
}

// The canton and start year that a stored year entry is for, when it names them.
std::optional<std::pair<std::string, long long>> year_key(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto canton = entry.find("canton");
  auto year = entry.find("year");
  if (canton == entry.end() || !canton->is_string() || year == entry.end() ||
      !year->is_number_integer()) {
    return std::nullopt;
  }
  return std::pair{canton->get<std::string>(), year->get<long long>()};
}

// One stored closure entry as read, or nullopt when it does not read.
std::optional<SchoolClosure> closure_of(const Json& entry) {
  if (!entry.is_object() || !entry.contains("canton")) return std::nullopt;
  try {
    return school_closures_from_json(entry.at("canton"), Json::array({entry})).front();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An entry of the list of years, indented by four spaces: an object one member per line, a
// list member one element per line.
std::string year_entry_text(const Json& year) {
  if (!year.is_object() || year.empty()) return "    " + dump(year);
  std::string text = "    {\n";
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
  return text + "\n    }";
}

// The text of "calendriers.json" for the object `file`, whose member "years" is a list. Members
// of a later version beside "years" stay where they are, each on one line.
std::string years_file_text(const Json& file) {
  std::string text = "{";
  bool first_member = true;
  for (const auto& [key, value] : file.items()) {
    text += first_member ? "\n  " : ",\n  ";
    first_member = false;
    text += dump(Json(key)) + ": ";
    if (key != "years") {
      text += dump(value);
      continue;
    }
    text += "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      text += (i == 0 ? "\n" : ",\n") + year_entry_text(value[i]);
    }
    text += value.empty() ? "]" : "\n  ]";
  }
  text += first_member ? "}\n" : "\n}\n";
  return text;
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
  Json list = Json::array();
  for (const AddedYear& year : years) list.push_back(added_year_json(year));
  return years_file_text(Json{{"years", std::move(list)}});
}

void store_added_years(const std::filesystem::path& root, const std::vector<AddedYear>& years) {
  const std::filesystem::path file = added_years_file(root);
  Json stored = file_to_rewrite(file, "years").value_or(Json::object());
  // Every stored entry stays as it was, readable or not, unless a new year of its canton and
  // start year replaces it. A new year equal to the stored one keeps the stored entry, with
  // the members that a later version may have added.
  Json kept = Json::array();
  if (auto old = stored.find("years"); old != stored.end()) {
    for (Json& entry : *old) {
      const auto key = year_key(entry);
      auto replacing = std::find_if(years.begin(), years.end(), [&](const AddedYear& y) {
        return key && key->first == y.canton && key->second == y.year;
      });
      if (replacing == years.end()) {
        kept.push_back(std::move(entry));
        continue;
      }
      try {
        if (added_year_from_json(entry) == *replacing) kept.push_back(std::move(entry));
      } catch (const std::exception&) {
        // Replaced by the new year.
      }
    }
  }
  for (const AddedYear& year : years) {
    const bool there = std::any_of(kept.begin(), kept.end(), [&](const Json& entry) {
      const auto key = year_key(entry);
      return key && key->first == year.canton && key->second == year.year;
    });
    if (!there) kept.push_back(added_year_json(year));
  }
  // By canton and year; entries that name neither go last, in the order they had.
  auto rank = [](const Json& entry) {
    const auto key = year_key(entry);
    return key ? std::pair{canton_rank(key->first), key->second}
               : std::pair{calendar::CANTONS.size() + 1, 0LL};
  };
  std::vector<Json> sorted(kept.begin(), kept.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const Json& a, const Json& b) { return rank(a) < rank(b); });
  stored["years"] = Json(std::move(sorted));
  files::atomic_replace(file, years_file_text(stored));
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
    // A closure that does not read closes nothing.
    if (auto closure = closure_of(entry)) out.push_back(std::move(*closure));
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
  const std::filesystem::path file = layout::planner_settings_file(root);
  Json members = file_to_rewrite(file, "closures").value_or(Json::object());
  // The closures of `canton` that read are the ones the teacher saw and now replaces; those
  // that do not read (a later version's, a typo on another computer) stay as they are, like
  // those of the other cantons. A closure saved unchanged keeps its stored entry.
  Json kept = Json::array();
  std::vector<Json> unchanged(closures.size());
  if (auto old = members.find("closures"); old != members.end()) {
    for (Json& entry : *old) {
      const std::optional<SchoolClosure> read = closure_of(entry);
      if (!read || read->canton != canton) {
        kept.push_back(std::move(entry));
        continue;
      }
      for (std::size_t i = 0; i < closures.size(); ++i) {
        if (unchanged[i].is_null() && closures[i] == *read) {
          unchanged[i] = std::move(entry);
          break;
        }
      }
    }
  }
  for (std::size_t i = 0; i < closures.size(); ++i) {
    kept.push_back(unchanged[i].is_null() ? school_closure_json(closures[i])
                                          : std::move(unchanged[i]));
  }
  members["closures"] = std::move(kept);
  files::atomic_replace(file, settings_members_text(members));
}

}  // namespace velumo::own_calendar
