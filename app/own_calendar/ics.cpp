#include "app/own_calendar/ics.h"

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "app/calendar/school_calendar.h"
#include "app/common/errors.h"
#include "app/own_calendar/added_years.h"

namespace velumo::own_calendar {
namespace {

using Json = nlohmann::ordered_json;
using calendar::Date;
using std::chrono::sys_days;

struct Event {
  Date first;
  Date last;
  std::string name;
};

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

Date date_of(const icaltimetype& t) {
  return Date{std::chrono::year{t.year}, std::chrono::month{static_cast<unsigned>(t.month)},
              std::chrono::day{static_cast<unsigned>(t.day)}};
}

// A time with a zone (TZID or UTC) seen in Swiss time; floating times are taken as written.
icaltimetype in_swiss_time(icaltimetype t) {
  if (t.is_date || icaltime_is_null_time(t)) return t;
  if (t.zone == nullptr && !icaltime_is_utc(t)) return t;
  static icaltimezone* const zurich = icaltimezone_get_builtin_timezone("Europe/Zurich");
  if (zurich == nullptr) return t;
  return icaltime_convert_to_zone(t, zurich);
}

std::optional<Event> event_of(icalcomponent* event) {
  const icaltimetype start = icalcomponent_get_dtstart(event);
  if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start)) return std::nullopt;
  const icaltimetype end = icalcomponent_get_dtend(event);
  const char* summary = icalcomponent_get_summary(event);
  Event out;
  out.name = summary != nullptr && *summary != '\0' ? summary : "Jour sans école";
  out.first = date_of(in_swiss_time(start));
  out.last = out.first;
  if (!icaltime_is_null_time(end) && icaltime_compare(end, start) > 0) {
    if (start.is_date) {
      out.last = calendar::add_days(date_of(end), -1);  // DTEND of a day is the next day
    } else {
      // An event that ends at midnight does not touch the day it ends on.
      icaltimetype last_moment = in_swiss_time(end);
      icaltime_adjust(&last_moment, 0, 0, 0, -1);
      out.last = date_of(last_moment);
    }
  }
  if (!out.first.ok() || !out.last.ok() || out.last < out.first) out.last = out.first;
  return out;
}

// The code point that starts at `at` in the UTF-8 text `text` (U+FFFD when it is broken).
char32_t code_point_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (lead >= 0x80 && lead < 0xC0) return U'\uFFFD';
  if (at + length > text.size()) return U'\uFFFD';
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return U'\uFFFD';
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  return point;
}

// Letters and digits of the scripts that the cantons write in: ASCII and the Latin letters with
// accents. Apostrophes (’), spaces and dashes are not.
bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  }
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// Whether `name` holds "été" as a word of its own, in any case ("Vacances d’été", "ÉTÉ 2028"),
// or speaks of summer in German or English ("Sommerferien", "Summer break"). "Société" and
// "Comité" do not count.
bool is_summer(const std::string& name) {
  std::string lower;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      lower += static_cast<char>(c - 'A' + 'a');
    } else if (c == '\xC3' && i + 1 < name.size() && name[i + 1] == '\x89') {
      lower += "\xC3\xA9";  // É → é
      ++i;
    } else {
      lower += c;
    }
  }
  if (lower.find("sommer") != std::string::npos || lower.find("summer") != std::string::npos) {
    return true;
  }
  const std::string_view text = lower;
  constexpr std::string_view summer = "\xC3\xA9t\xC3\xA9";  // "été"
  for (std::size_t at = text.find(summer); at != std::string_view::npos;
       at = text.find(summer, at + 1)) {
    std::size_t before = at;  // the first byte of the character before
    if (before > 0) --before;
    while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
    const bool starts_word = at == 0 || !is_word_char(code_point_at(text, before));
    const std::size_t after = at + summer.size();
    const bool ends_word = after == text.size() || !is_word_char(code_point_at(text, after));
    if (starts_word && ends_word) return true;
  }
  return false;
}

// `events`, sorted by first day and longer first, with the ones that overlap or touch made one:
// their days together, named by the first. An event wholly inside the days so far only repeats
// them (Christmas in the winter holidays) and adds nothing; one that reaches further adds its
// name after " · ", so that no day is shown under a name that does not speak of it ("Ascension
// · Pont de l’Ascension").
std::vector<Event> merged(std::vector<Event> events) {
  std::vector<Event> out;
  for (Event& e : events) {
    if (out.empty() || calendar::add_days(out.back().last, 1) < e.first) {
      out.push_back(std::move(e));
      continue;
    }
    Event& run = out.back();
    if (e.last <= run.last) continue;
    run.last = e.last;
    const std::string joined = " · " + e.name;
    const bool named = run.name == e.name || run.name.starts_with(e.name + " · ") ||
                       run.name.find(joined + " · ") != std::string::npos ||
                       run.name.ends_with(joined);
    if (!named) run.name += joined;
  }
  return out;
}

bool is_weekday(Date day) { return std::chrono::weekday{sys_days{day}}.iso_encoding() <= 5; }

Date next_weekday(Date day) {
  do day = calendar::add_days(day, 1);
  while (!is_weekday(day));
  return day;
}

Date previous_weekday(Date day) {
  do day = calendar::add_days(day, -1);
  while (!is_weekday(day));
  return day;
}

}  // namespace

IcsYears years_from_ics(std::string_view canton, std::string_view text) {
  constexpr const char* kUnreadable =
      "Fichier iCalendar illisible : choisissez le fichier « .ics » publié par le canton.";
  const std::string owned(text);
  std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(owned.c_str()));
  if (!root) throw InvalidInput(kUnreadable);
  std::vector<Event> events;
  auto collect = [&](icalcomponent* parent) {
    for (icalcomponent* e = icalcomponent_get_first_component(parent, ICAL_VEVENT_COMPONENT);
         e != nullptr; e = icalcomponent_get_next_component(parent, ICAL_VEVENT_COMPONENT)) {
      if (auto ev = event_of(e)) events.push_back(std::move(*ev));
    }
  };
  if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) {
    if (auto ev = event_of(root.get())) events.push_back(std::move(*ev));
  } else {
    collect(root.get());
    // A file may hold several calendars one after the other.
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
         c != nullptr; c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
      collect(c);
    }
  }
  if (events.empty()) throw InvalidInput(kUnreadable);

  std::vector<Event> summers;
  std::vector<Event> others;
  for (Event& e : events) (is_summer(e.name) ? summers : others).push_back(std::move(e));
  std::stable_sort(summers.begin(), summers.end(),
                   [](const Event& a, const Event& b) { return a.first < b.first; });
  // Longer events first, so that one repeating days of another is seen inside it.
  std::stable_sort(others.begin(), others.end(), [](const Event& a, const Event& b) {
    return a.first != b.first ? a.first < b.first : a.last > b.last;
  });
  others = merged(std::move(others));

  IcsYears result;
  for (std::size_t i = 0; i + 1 < summers.size(); ++i) {
    if (summers[i + 1].first <= summers[i].last) continue;  // the same summer twice
    const Date start = next_weekday(summers[i].last);
    const Date end = previous_weekday(summers[i + 1].first);
    const int year = static_cast<int>(start.year());
    if (is_builtin(canton, year)) {
      result.notes.push_back("L’année scolaire " + calendar::school_year_label(year) +
                             " est déjà fournie par Velumo : le fichier ne la remplace pas.");
      continue;
    }
    Json closures = Json::array();
    for (const Event& e : others) {
      if (e.last < start || e.first > end) continue;
      closures.push_back({{"first", calendar::iso_date(std::max(e.first, start))},
                          {"last", calendar::iso_date(std::min(e.last, end))},
                          {"name", e.name}});
    }
    result.years.push_back(Json{{"canton", std::string(canton)},
                                {"year", year},
                                {"start", calendar::iso_date(start)},
                                {"end", calendar::iso_date(end)},
                                {"closures", std::move(closures)}});
  }
  if (result.years.empty()) {
    if (!result.notes.empty()) throw InvalidInput(result.notes.front());
    throw InvalidInput(
        "Aucune année scolaire dans ce fichier : il faut les vacances d’été avant et après "
        "l’année.");
  }
  return result;
}

}  // namespace velumo::own_calendar
