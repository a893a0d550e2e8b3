/*
 * Turns the JSON for a teacher-added school year, or for a school's own closures, into checked
 * values, throwing InvalidInput with a French message at the first fault, and turns those values
 * back into JSON. Small readers each pull one member and name it in their message.
 * added_year_from_json runs them in a fixed order, then checks the closures against the year and
 * against each other, and finally builds the calendar through calendar_of to count its school
 * weeks. added_year_json and school_closure_json write the same member names that the readers
 * read.
 */
#include "app/own_calendar/added_years.h"

#include <algorithm>
#include <array>

#include "app/common/errors.h"

namespace velumo::own_calendar {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::sys_days;

// Indexed by ISO weekday minus one: Monday is 1, so "lundi" sits at index 0 and "dimanche" at
// index 6.
constexpr std::array<const char*, 7> kWeekdays{"lundi",    "mardi",  "mercredi", "jeudi",
                                               "vendredi", "samedi", "dimanche"};

std::string guillemets(std::string_view text) { return "« " + std::string(text) + " »"; }

// The text of member `name`, or "" when it is absent or not a text.
std::string text_of(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A date member; `what` names it in the message ("Premier jour d’école").
Date date_of(const Json& object, const char* name, const std::string& what) {
  auto it = object.find(name);
  // A non-text value is dumped so that the message quotes what was sent: the number 20280821
  // appears as « 20280821 ». An absent member yields "" and the "une date est attendue" message.
  const std::string text = it != object.end() && it->is_string() ? it->get<std::string>()
                           : it != object.end()                  ? it->dump()
                                                                 : std::string();
  if (auto day = calendar::parse_iso_date(text)) return *day;
  if (text.empty()) throw InvalidInput(what + " : une date est attendue (AAAA-MM-JJ).");
  throw InvalidInput(what + " : " + guillemets(text) + " n’est pas une date (AAAA-MM-JJ attendu).");
}

std::string canton_of(const Json& canton) {
  // canton_name answers only for known codes; added_year_from_json relies on this check before it
  // dereferences the result.
  if (!canton.is_string() || !calendar::canton_name(canton.get_ref<const std::string&>())) {
    throw InvalidInput("Canton invalide : choisissez Vaud ou Fribourg.");
  }
  return canton.get<std::string>();
}

// Year numbers come as JSON integers or as texts of digits (a form field).
int year_of(const Json& body) {
  auto it = body.find("year");
  if (it != body.end()) {
    // Integers must lie in 1900–9998, so the following year is at most 9999. A float such as
    // 2028.0, an out-of-range number, or a text other than exactly four ASCII digits falls through
    // to the throw.
    if (it->is_number_integer()) {
      const long long v = it->get<long long>();
      if (v >= 1900 && v <= 9998) return static_cast<int>(v);
    } else if (it->is_string()) {
      const std::string& text = it->get_ref<const std::string&>();
      if (text.size() == 4 &&
          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::stoi(text);
      }
    }
  }
  throw InvalidInput("Année scolaire illisible : l’année où elle commence est attendue (2028).");
}

std::string span(Date first, Date last) {
  // A single day prints once; a run prints as "first – last".
  return first == last ? calendar::swiss_date(first)
                       : calendar::swiss_date(first) + " – " + calendar::swiss_date(last);
}

// One closure {"first", "last", "name"}; `position` counts from 1 for the message.
Closure closure_of(const Json& item, std::size_t position) {
  const std::string label = "Fermeture n° " + std::to_string(position);
  if (!item.is_object())
    throw InvalidInput(label + " : premier jour, dernier jour et nom attendus.");
  std::string name = text_of(item, "name");
  // Blank means only spaces, tabs and line ends; the name kept is trimmed of these at both ends.
  const auto not_blank = name.find_first_not_of(" \t\r\n");
  if (not_blank == std::string::npos) throw InvalidInput(label + " : un nom est attendu.");
  name = name.substr(not_blank, name.find_last_not_of(" \t\r\n") - not_blank + 1);
  const std::string what = guillemets(name);
  const Date first = date_of(item, "first", what + ", premier jour");
  // Without "last", the closure is the single day "first".
  const Date last = item.contains("last") ? date_of(item, "last", what + ", dernier jour") : first;
  if (first > last) {
    throw InvalidInput(what + " : le premier jour (" + calendar::swiss_date(first) +
                       ") vient après le dernier (" + calendar::swiss_date(last) + ").");
  }
  return Closure{first, last, std::move(name)};
}

const Json& closures_member(const Json& body) {
  // An absent or null member reads as an empty list. The list is static because the caller keeps a
  // reference to it.
  static const Json kNone = Json::array();
  auto it = body.find("closures");
  if (it == body.end() || it->is_null()) return kNone;
  if (!it->is_array()) throw InvalidInput("Fermetures illisibles : une liste est attendue.");
  return *it;
}

}  // namespace

bool is_builtin(std::string_view canton, long long year) {
  // True when any entry of CALENDARS has this canton and this year.
  return std::any_of(
      calendar::CALENDARS.begin(), calendar::CALENDARS.end(),
      [&](const calendar::CalendarEntry& e) { return e.canton == canton && e.year == year; });
}

std::string day_with_name(Date day) {
  const unsigned wd = std::chrono::weekday{sys_days{day}}.iso_encoding();
  return std::string(kWeekdays[wd - 1]) + " " + calendar::swiss_date(day);
}

AddedYear added_year_from_json(const Json& body) {
  if (!body.is_object())
    throw InvalidInput("Année scolaire illisible : un objet JSON est attendu.");
  AddedYear added;
  // A missing canton becomes JSON null, which canton_of rejects like any other non-text.
  added.canton = canton_of(body.contains("canton") ? body.at("canton") : Json());
  added.year = year_of(body);
  const std::string label = calendar::school_year_label(added.year);
  // The dereference holds because canton_of has already checked that the code is known.
  const std::string canton_name(*calendar::canton_name(added.canton));
  if (is_builtin(added.canton, added.year)) {
    throw InvalidInput("L’année scolaire " + label + " de " + canton_name +
                       " est fournie par Velumo : elle ne peut pas être remplacée.");
  }
  // The labels passed here open the messages, as in "Premier jour d’école : une date est attendue
  // (AAAA-MM-JJ)."
  added.start = date_of(body, "start", "Premier jour d’école");
  added.end = date_of(body, "end", "Dernier jour d’école");
  if (added.start > added.end) {
    throw InvalidInput("Le premier jour d’école (" + calendar::swiss_date(added.start) +
                       ") vient après le dernier (" + calendar::swiss_date(added.end) + ").");
  }
  // For year 2028, the first day must fall in 2028 and the last day in 2029.
  if (static_cast<int>(added.start.year()) != added.year) {
    throw InvalidInput("Le premier jour d’école de " + label + " doit tomber en " +
                       std::to_string(added.year) + ".");
  }
  if (static_cast<int>(added.end.year()) != added.year + 1) {
    throw InvalidInput("Le dernier jour d’école de " + label + " doit tomber en " +
                       std::to_string(added.year + 1) + ".");
  }
  // ISO encodings 6 and 7 are Saturday and Sunday.
  if (std::chrono::weekday{sys_days{added.start}}.iso_encoding() > 5) {
    throw InvalidInput("Le premier jour d’école (" + day_with_name(added.start) +
                       ") n’est pas un jour de semaine.");
  }
  const Json& closures = closures_member(body);
  for (std::size_t i = 0; i < closures.size(); ++i) {
    Closure c = closure_of(closures[i], i + 1);
    // Closures are checked in list order, so the first faulty one in the list is the one reported.
    if (c.first < added.start || c.last > added.end) {
      throw InvalidInput(guillemets(c.name) + " (" + span(c.first, c.last) +
                         ") sort de l’année scolaire (" + span(added.start, added.end) + ").");
    }
    added.closures.push_back(std::move(c));
  }
  // Sorting pointers leaves added.closures in the order given. stable_sort keeps list order among
  // closures with equal first days, which fixes the order of the two names in the message.
  std::vector<const Closure*> by_date;
  for (const Closure& c : added.closures) by_date.push_back(&c);
  std::stable_sort(by_date.begin(), by_date.end(),
                   [](const Closure* a, const Closure* b) { return a->first < b->first; });
  // Comparing neighbours suffices. If closures i and j share a day, with i before j in date order,
  // then closure i+1 starts no later than j, and so no later than the last day of i; the pair i,
  // i+1 therefore already fails. Runs that touch, one starting on the day the other ends, count as
  // overlapping.
  for (std::size_t i = 1; i < by_date.size(); ++i) {
    if (by_date[i]->first <= by_date[i - 1]->last) {
      throw InvalidInput(guillemets(by_date[i - 1]->name) + " (" +
                         span(by_date[i - 1]->first, by_date[i - 1]->last) + ") et " +
                         guillemets(by_date[i]->name) + " (" +
                         span(by_date[i]->first, by_date[i]->last) + ") se chevauchent.");
    }
  }
  // Counted last, once the dates and closures are known to be coherent.
  const std::size_t weeks = calendar_of(added).weeks().size();
  if (weeks < MIN_SCHOOL_WEEKS) {
    throw InvalidInput("Seulement " + std::to_string(weeks) + " semaines d’école en " + label +
                       " : une année scolaire en compte au moins " +
                       std::to_string(MIN_SCHOOL_WEEKS) + ". Vérifiez les dates.");
  }
  return added;
}

Json added_year_json(const AddedYear& year) {
  // The closures member is always written, even when empty, and ordered_json keeps the member
  // order shown.
  Json closures = Json::array();
  for (const Closure& c : year.closures) {
    closures.push_back({{"first", calendar::iso_date(c.first)},
                        {"last", calendar::iso_date(c.last)},
                        {"name", c.name}});
  }
  return Json{{"canton", year.canton},
              {"year", year.year},
              {"start", calendar::iso_date(year.start)},
              {"end", calendar::iso_date(year.end)},
              {"closures", std::move(closures)}};
}

calendar::SchoolCalendar calendar_of(const AddedYear& year) {
  return calendar::SchoolCalendar(year.canton, year.year, year.start, year.end, year.closures);
}

// Unlike an added year, a null list is rejected here. The closures are checked neither against a
// school year nor against each other, and each one carries the canton code.
std::vector<SchoolClosure> school_closures_from_json(const Json& canton, const Json& closures) {
  const std::string code = canton_of(canton);
  if (!closures.is_array()) throw InvalidInput("Fermetures illisibles : une liste est attendue.");
  std::vector<SchoolClosure> out;
  for (std::size_t i = 0; i < closures.size(); ++i) {
    Closure c = closure_of(closures[i], i + 1);
    out.push_back({code, c.first, c.last, std::move(c.name)});
  }
  return out;
}

Json school_closure_json(const SchoolClosure& closure) {
  return Json{{"canton", closure.canton},
              {"first", calendar::iso_date(closure.first)},
              {"last", calendar::iso_date(closure.last)},
              {"name", closure.name}};
}

}  // namespace velumo::own_calendar
