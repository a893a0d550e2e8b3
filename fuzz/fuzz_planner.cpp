// The planner's inputs: the settings document, the week arguments (posted JSON or query
// string) and the lesson records that placement resolution reads. The first byte chooses the
// form of the rest:
//   0  a settings document (JSON);
//   1  a JSON object with "canton", "year", "week", and optionally "settings" (a settings
//      document) and "lessons" (a list of general sections, one lesson each);
//   2  a query string ("canton=fr&year=2026&week=3") over a few fixed lessons.
// The second byte picks the day taken as today.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "app/calendar/school_calendar.h"
#include "app/common/errors.h"
#include "app/planner/numbers.h"
#include "app/planner/placement.h"
#include "app/planner/planner_context.h"
#include "app/planner/settings.h"
#include "lib/http/request.h"

namespace {

using Json = nlohmann::ordered_json;
using namespace velumo::planner;
namespace chrono = std::chrono;
namespace calendar = velumo::calendar;

// Prints the finding with the text that caused it between dashes, then aborts, so that the fuzzer
// records the input as a crash.
[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n---\n%s\n---\n", what, detail.c_str());
  std::abort();
}

// Turns any text into a JSON value without throwing. A parse error yields a discarded value, which
// becomes null. The callback throws once nesting reaches 256 levels, which also gives null.
// Malformed text therefore still reaches the checks, as a null document.
Json parse_json(std::string_view text) {
  struct TooDeep {};
  try {
    Json parsed = Json::parse(
        text,
        [](int depth, Json::parse_event_t, Json&) {
          if (depth >= 256) throw TooDeep{};
          return true;
        },
        /*allow_exceptions=*/false);
    return parsed.is_discarded() ? Json() : parsed;
  } catch (const TooDeep&) {
    return Json();
  }
}

void check_settings(const Json& document) {
  PlannerSettings settings;
  try {
    // Settings that validate_settings refuses end the check. Only accepted settings are tested
    // further.
    settings = validate_settings(document);
  } catch (const velumo::InvalidInput&) {
    return;
  }
  // Accepted settings must have each half-day between 0 and 10 periods and at least one period in
  // all. For example, morning 0 with afternoon 0 is a finding.
  if (settings.morning < 0 || settings.morning > 10 || settings.afternoon < 0 ||
      settings.afternoon > 10 || settings.morning + settings.afternoon < 1) {
    fail("settings out of range were accepted", document.dump());
  }
  // The accepted settings are written as file text and read back. The catch of std::exception
  // covers both a JSON parse error and a refusal by validate_settings.
  const std::string file = settings_file_text(settings);
  try {
    if (validate_settings(Json::parse(file)) != settings) fail("settings file differs", file);
  } catch (const std::exception& error) {
    fail("settings file does not read back", file + "\n" + error.what());
  }
}

// Lessons for the query-string mode: one with a week, a day, a period and a year; one in the same
// sequence with none of these; one without a sequence. There is also a warning like the one an
// unreadable file gives.
LessonRecords fixed_records() {
  LessonRecords out;
  out.records.push_back({"intro",
                         {{"title", "Intro"},
                          {"sequence", "Fractions"},
                          {"subject", "Mathématiques"},
                          {"lesson_number", "1"},
                          {"week_number", "3"},
                          {"planning_day", "monday"},
                          {"planning_period", "2"},
                          {"planning_year", "2026"}}});
  out.records.push_back({"suite",
                         {{"title", "Suite"},
                          {"sequence", "Fractions"},
                          {"subject", "Mathématiques"},
                          {"lesson_number", "2"}}});
  out.records.push_back({"seule",
                         {{"title", "Seule"},
                          {"week_number", "40"},
                          {"planning_day", "wednesday"},
                          {"planning_period", "6"}}});
  out.warnings.push_back("Fiche illisible : cassee");
  return out;
}

// The records reach planner_context through a callback. InvalidInput means the arguments were
// refused and ends the check. Otherwise the week must lie in 1..weeks of the calendar, and the
// grid must hold DAYS.size() × (morning + afternoon) cells. With 4 morning and 2 afternoon
// periods, that is DAYS.size() × 6.
void check_context(const PlannerArguments& arguments, const PlannerSettings& settings,
                   const LessonRecords& records, calendar::Date today, const std::string& input) {
  PlannerContext ctx;
  try {
    ctx = planner_context(
        arguments, settings, [&] { return records; }, today);
  } catch (const velumo::InvalidInput&) {
    return;
  }
  const int weeks = static_cast<int>(ctx.calendar->weeks().size());
  if (ctx.week < 1 || ctx.week > weeks) fail("week outside the school year", input);
  const std::size_t periods = static_cast<std::size_t>(settings.morning + settings.afternoon);
  if (ctx.cells.size() != DAYS.size() * periods) fail("grid of the wrong size", input);
  if (ctx.days.size() != DAYS.size()) fail("week without five days", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes are selectors. Both are taken modulo their counts, so every byte value
  // maps to a mode and a day.
  if (size < 2) return 0;
  const int mode = data[0] % 3;
  // Days around the school years that have calendars, and one far outside them.
  static const calendar::Date kTodays[] = {
      chrono::year{2026} / 10 / 15, chrono::year{2027} / 8 / 1, chrono::year{2026} / 7 / 31,
      chrono::year{2028} / 6 / 30,  chrono::year{1999} / 1 / 1,
  };
  // For example, a second byte of 7 gives index 7 % 5 = 2, which is 31 July 2026.
  const calendar::Date today = kTodays[data[1] % std::size(kTodays)];
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);

  if (mode == 0) {
    check_settings(parse_json(input));
    return 0;
  }
  if (mode == 1) {
    const Json body = parse_json(input);
    // Settings fall back to the defaults when they are absent or refused, so the week arguments
    // are still checked.
    PlannerSettings settings = DEFAULT_SETTINGS;
    LessonRecords records;
    if (body.is_object()) {
      if (auto it = body.find("settings"); it != body.end()) {
        try {
          settings = validate_settings(*it);
        } catch (const velumo::InvalidInput&) {
        }
      }
      // Each element becomes a record named lecon-1, lecon-2 and so on, in order, whatever its
      // type. Non-objects are kept, so planner_context meets them too.
      if (auto it = body.find("lessons"); it != body.end() && it->is_array()) {
        int n = 0;
        for (const Json& general : *it) {
          records.records.push_back({"lecon-" + std::to_string(++n), general});
        }
      }
    }
    // Every value of every object record goes through both number readers, which must cope with
    // any JSON value. Their results are discarded.
    for (const LessonRecord& record : records.records) {
      if (!record.general.is_object()) continue;
      for (const auto& [key, value] : record.general.items()) {
        (void)number(value);
        (void)read_whole_number(value);
      }
    }
    // The arguments are read from the whole body, even when it is not an object.
    check_context(arguments_from_json(body), settings, records, today, input);
    return 0;
  }
  (void)number_text(input);
  (void)read_whole_number_text(input);
  // Query mode (first byte with remainder 2) uses the default settings and the fixed lessons.
  check_context(arguments_from_query(http::parse_query(input)), DEFAULT_SETTINGS, fixed_records(),
                today, input);
  return 0;
}
