/*
 * Changes where lessons sit in the planner by rewriting the planning fields of their general
 * section and saving each lesson through the LessonStore at a known revision. move_lesson places
 * one lesson after check_slot. shift_sequence moves a sequence's lesson 1 together with the
 * members that set their own week. carry_sequences moves whole sequences into the next school year
 * by raising planning_year, and undo_moves writes back the fields recorded in MovedLesson.before.
 * Shift and carry read and check every lesson before the first write; write_plans then saves them
 * in order and turns a failure partway through into an exception naming what was and was not
 * written.
 */
#include "app/planner/moves.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "app/calendar/school_calendar.h"
#include "app/lessons/general_section.h"
#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/planner/numbers.h"
#include "app/planner/placement.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;

using lessons::GeneralSection;
using lessons::is_set;
using lessons::member;

// The week number as spelled, with surrounding space trimmed. Empty means the lesson has no week
// of its own: the code here treats it as following its lesson 1.
std::string week_text(const Json& general) {
  return std::string(trim_space(GeneralSection::of_mapping(general).week_number.spelled()));
}

// Falls back to UNTITLED_LESSON so that messages never quote an empty title.
std::string title_of(const Json& general) {
  const std::string_view title = GeneralSection::of_mapping(general).title.text();
  return std::string(title.empty() ? lessons::UNTITLED_LESSON : title);
}

std::string guillemets(std::string_view text) { return "« " + std::string(text) + " »"; }

// What the system said, in the teacher's words.
std::string disk_fault(const std::error_code& code) {
  // default_error_condition maps a system-specific code onto the generic errc conditions, so these
  // comparisons hold for both POSIX and Windows codes.
  const std::error_condition condition = code.default_error_condition();
  if (condition == std::errc::no_space_on_device || condition == std::errc::file_too_large) {
    return "disque plein ou fichier trop grand";
  }
  if (condition == std::errc::permission_denied ||
      condition == std::errc::operation_not_permitted ||
      condition == std::errc::read_only_file_system) {
    return "écriture refusée par le système";
  }
  if (condition == std::errc::not_a_directory || condition == std::errc::is_a_directory ||
      condition == std::errc::file_exists) {
    return "un fichier ou un dossier occupe la place nécessaire";
  }
  return "erreur du disque";
}

// The placement fields that `general` holds, in their fixed order.
Json placement_fields(const Json& general) {
  Json out = Json::object();
  // Follows the order of PLACEMENT_FIELDS, not the order of `general`. Absent keys are left out,
  // which is how undo_moves knows to erase them again.
  for (const std::string_view key : PLACEMENT_FIELDS) {
    const auto it = general.find(key);
    if (it != general.end()) out[std::string(key)] = *it;
  }
  return out;
}

// Where a general-section key goes when the lesson lacks it: the order of the blank lesson,
// then the planning fields, as the editor places them.
std::vector<std::string> key_order() {
  std::vector<std::string> order;
  // The key order of the blank lesson's general section comes first; the four planning keys are
  // appended after it.
  for (const auto& item : lessons::EMPTY_LESSON.at("general").items()) order.push_back(item.key());
  for (const char* key : {"planning_year", "planning_day", "planning_period", "planning_hidden"}) {
    order.emplace_back(key);
  }
  return order;
}

// Sets `key` of `object`, keeping its place when present; otherwise before the first key that
// comes after it in key_order(), so that the other keys keep their order and bytes.
void set_in_order(Json& object, const std::string& key, Json value) {
  if (object.contains(key)) {
    object[key] = std::move(value);
    return;
  }
  static const std::vector<std::string> order = key_order();
  // A key's position in `order`, or order.size() for a key that is not listed there.
  const auto rank = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin());
  };
  const std::size_t own = rank(key);
  Json rebuilt = Json::object();
  bool placed = false;
  for (auto& item : object.items()) {
    // Example: when planning_day is inserted into {title, planning_period}, it goes just before
    // planning_period, because that key ranks after it. Keys that are not listed never trigger the
    // insertion, and an unlisted `key` is appended at the end.
    if (!placed && own < order.size() && rank(item.key()) > own &&
        rank(item.key()) < order.size()) {
      rebuilt[key] = value;
      placed = true;
    }
    rebuilt[item.key()] = std::move(item.value());
  }
  if (!placed) rebuilt[key] = std::move(value);
  object = std::move(rebuilt);
}

// A number written where one was: an integer stays an integer, anything else becomes text,
// the kind that the editor writes.
Json number_like(const Json& previous, long long value) {
  // Example: a previous value of 2026 (an integer) becomes the integer 2027; the text "2026", or
  // an absent value (null), gives the text "2027".
  return previous.is_number_integer() ? Json(value) : Json(std::to_string(value));
}

// The lessons of one sequence of one subject among `records`, and its lesson 1 when there is
// exactly one.
struct Sequence {
  std::vector<const LessonRecord*> members;
  // Null when the sequence has no lesson 1, or more than one; callers treat both cases as "no
  // anchor".
  const LessonRecord* anchor = nullptr;
};

Sequence sequence_of(const std::vector<LessonRecord>& records, std::string_view name,
                     std::string_view subject) {
  Sequence found;
  int ones = 0;
  for (const LessonRecord& record : records) {
    const GeneralSection general = GeneralSection::of_mapping(record.general);
    const lessons::Organization organization = lessons::organization(general);
    // Lessons marked NO_SEQUENCE never form a group. The subject must match exactly as text, so
    // two sequences with the same name in different subjects stay apart.
    if (organization.sequence == lessons::NO_SEQUENCE || organization.sequence != name) continue;
    if (general.subject.text() != subject) continue;
    found.members.push_back(&record);
    // number_text returns an optional, so a lesson whose number is missing or does not read as a
    // number is never counted as a lesson 1.
    if (number_text(organization.lesson_number) == 1) {
      ++ones;
      found.anchor = &record;
    }
  }
  if (ones != 1) found.anchor = nullptr;
  return found;
}

std::optional<long long> lesson_number_of(const Json& general) {
  return number_text(lessons::organization(GeneralSection::of_mapping(general)).lesson_number);
}

std::string day_name(std::string_view key) {
  const auto index = day_index(key);
  // A key that is not in DAYS is returned unchanged.
  return index ? std::string(DAYS[*index].name) : std::string(key);
}

std::string lower_first(std::string text) {
  // Day names begin with an ASCII capital.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// "« A »", "« A » et « B »", "« A », « B » et « C »".
std::string title_list(const std::vector<MovedLesson>& lessons) {
  std::string out;
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    // Example with three titles: the separator is ", " before the second and " et " before the
    // last, giving "« A », « B » et « C »".
    if (i > 0) out += i + 1 == lessons.size() ? " et " : ", ";
    out += guillemets(lessons[i].title);
  }
  return out;
}

std::string lessons_count(std::size_t count) {
  return count == 1 ? std::string("1 leçon") : std::to_string(count) + " leçons";
}

// A lesson read and changed in memory, waiting for its write.
struct Planned {
  // The lesson as changed in memory, the revision it was read at (save checks against it), and the
  // MovedLesson that is reported and used for undo.
  Json lesson;
  std::string revision;
  MovedLesson moved;
};

// How the messages of a run of writes name what it does.
struct Wording {
  std::string_view nothing;   // "Rien n’a été décalé"
  std::string_view stopped;   // "Décalage interrompu"
  std::string_view done;      // "Décalées"
  std::string_view not_done;  // "Pas décalées"
  std::string_view reload;    // "Rechargez le semainier."
};
// Shift messages talk about the planner week; carry messages (CARRY_WORDS) tell the user to reload
// the page instead.
constexpr Wording SHIFT_WORDS{"Rien n’a été décalé", "Décalage interrompu", "Décalées",
                              "Pas décalées", "Rechargez le semainier."};
constexpr Wording CARRY_WORDS{"Rien n’a été repris", "Reprise interrompue", "Reprises",
                              "Pas reprises", "Rechargez la page."};

// `record`'s lesson read afresh, to be changed and written at the revision read. A file gone
// is a conflict, a file that no longer reads as a lesson invalid input; both say that nothing
// was written.
Planned read_for_write(const lessons::LessonStore& store, const LessonRecord& record,
                       const Wording& words) {
  Planned plan;
  try {
    // Both the content and the revision come from this fresh read, not from the listing, so the
    // later save detects any edit made since.
    std::tie(plan.lesson, plan.revision) = store.read(record.slug);
  } catch (const NotFound&) {
    throw RevisionConflict(std::string(words.nothing) + " : " +
                           guillemets(title_of(record.general)) + " n’existe plus sur le disque. " +
                           std::string(words.reload));
  } catch (const InvalidInput&) {  // not YAML any more, or no longer a lesson
    throw InvalidInput(std::string(words.nothing) + " : " + guillemets(title_of(record.general)) +
                       " ne se lit plus correctement. Ouvrez-la pour la corriger.");
  }
  plan.moved.slug = record.slug;
  // The title and previous fields come from the fresh read, not from the record, so undo restores
  // what was on disk at this moment.
  plan.moved.title = title_of(plan.lesson.at("general"));
  plan.moved.before = placement_fields(plan.lesson.at("general"));
  return plan;
}

// Writes `plans` in order, each at the revision it was read at. A conflict throws
// ShiftInterrupted, a file-system failure ShiftDiskFailure, both saying what was written and
// what was not; a file-system failure on the first write is thrown as it is (nothing written).
std::vector<MovedLesson> write_plans(const lessons::LessonStore& store,
                                     const std::filesystem::path& archives,
                                     std::vector<Planned>& plans,
                                     const std::function<void(const std::string&)>& before_write,
                                     const Wording& words) {
  // The lessons from the `first` write on, which a failure left where they were.
  const auto not_moved = [&plans](std::size_t first) {
    std::pair<std::vector<MovedLesson>, std::vector<std::string>> out;
    for (std::size_t j = first; j < plans.size(); ++j) {
      out.first.push_back(plans[j].moved);
      out.second.push_back(plans[j].moved.slug);
    }
    return out;
  };

  std::vector<MovedLesson> written;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    Planned& plan = plans[i];
    // Called outside the try: an exception thrown by the hook passes through unchanged, even after
    // earlier writes.
    if (before_write) before_write(plan.moved.slug);
    try {
      plan.moved.revision =
          store.save(plan.lesson, plan.moved.slug, plan.revision, archives).second;
    } catch (const RevisionConflict& conflict) {
      const auto [left, unchanged] = not_moved(i);
      std::string message;
      // A conflict on the first write still throws ShiftInterrupted, but with an empty written
      // list and the "nothing" wording followed by the store's own message.
      if (written.empty()) {
        message = std::string(words.nothing) + " : " + guillemets(plan.moved.title) +
                  " a changé sur le disque. " + conflict.what();
      } else {
        message = std::string(words.stopped) + " : " + guillemets(plan.moved.title) +
                  " a changé sur le disque. " + std::string(words.done) + " : " +
                  title_list(written) + ". " + std::string(words.not_done) + " : " +
                  title_list(left) + ".";
      }
      throw ShiftInterrupted(message, std::move(written), unchanged);
    } catch (const std::system_error& failure) {  // filesystem_error included
      // A disk failure on the first write is rethrown as the original system_error, since nothing
      // on disk has changed.
      if (written.empty()) throw;
      const auto [left, unchanged] = not_moved(i);
      const std::string message = std::string(words.stopped) + " : " +
                                  guillemets(plan.moved.title) + " n’a pas pu être enregistrée (" +
                                  disk_fault(failure.code()) + "). " + std::string(words.done) +
                                  " : " + title_list(written) + ". " + std::string(words.not_done) +
                                  " : " + title_list(left) + ".";
      throw ShiftDiskFailure(message, std::move(written), unchanged);
    }
    // By now moved.revision holds the revision just written, which undo_moves later passes back to
    // save.
    written.push_back(plan.moved);
  }
  return written;
}

}  // namespace

void check_slot(const Slot& slot, const PlannerSettings& settings,
                const own_calendar::Calendars& calendars) {
  // Checks run in a fixed order: calendar and week, day key, closure, period range, then Wednesday
  // afternoon. A closed day is reported before a bad period, as in weekly_grid.
  const auto calendar = calendars.calendar(slot.canton, slot.year);
  const calendar::Date monday = calendar->monday(slot.week);
  const auto index = day_index(slot.day);
  if (!index) throw InvalidInput("Jour invalide : choisissez un jour du lundi au vendredi.");
  const calendar::Date date = calendar::add_days(monday, *index);
  const std::string closure = calendar->closure(date);
  const std::string day_label = std::string(DAYS[*index].name) + " " + calendar::day_month(date);
  if (!closure.empty()) {
    throw InvalidInput(day_label + " : " + closure + ", pas d’école ce jour-là.");
  }
  const int total = settings.morning + settings.afternoon;
  // Example: with morning 4 and afternoon 4, total is 8, and period 9 is refused with "la journée
  // compte 8 périodes."
  if (slot.period < 1 || slot.period > total) {
    throw InvalidInput("Période hors de la grille : la journée compte " + std::to_string(total) +
                       (total == 1 ? " période." : " périodes."));
  }
  // The afternoon starts after the morning count: with morning = 4, Wednesday period 5 is refused
  // unless wednesday_afternoon is on.
  if (slot.day == "wednesday" && slot.period > settings.morning && !settings.wednesday_afternoon) {
    throw InvalidInput(
        "Mercredi après-midi désactivé : activez-le dans les réglages pour y placer une leçon.");
  }
}

MoveResult move_lesson(const lessons::LessonStore& store, const std::filesystem::path& archives,
                       std::string_view slug, std::string_view revision, const Slot& slot,
                       const PlannerSettings& settings, const own_calendar::Calendars& calendars) {
  // The slot is validated before the lesson is read, so a bad slot never touches the file.
  check_slot(slot, settings, calendars);
  Json lesson;
  try {
    lesson = store.read(slug).first;
  } catch (const NotFound&) {
    // A file that has vanished is reported as a conflict, with the store's standard message.
    throw RevisionConflict(std::string(lessons::GONE_MESSAGE));
  }
  Json& general = lesson.at("general");

  MoveResult result;
  result.moved.slug = std::string(slug);
  result.moved.title = title_of(general);
  result.moved.before = placement_fields(general);

  // What the move changes for the sequence: read before the write, from the other lessons.
  const std::string sequence = lessons::organization(GeneralSection::of_mapping(general)).sequence;
  const std::optional<long long> number = lesson_number_of(general);
  const bool own_week = !week_text(general).empty();
  if (sequence != lessons::NO_SEQUENCE) {
    result.sequence = sequence;
    const std::string subject(GeneralSection::of_mapping(general).subject.text());
    const LessonRecords records = records_from_store(store);
    const Sequence group = sequence_of(records.records, sequence, subject);
    if (group.anchor && group.anchor->slug == slug) {
      for (const LessonRecord* member : group.members) {
        if (member != group.anchor && lesson_number_of(member->general) &&
            week_text(member->general).empty()) {
          ++result.followers;
        }
      }
    } else if (group.anchor && number && !own_week && !week_text(group.anchor->general).empty()) {
      result.stopped_following = true;
    }
  }

  // week_number is always written as text; year and period keep their previous integer or text
  // kind through number_like.
  set_in_order(general, "week_number", std::to_string(slot.week));
  set_in_order(general, "planning_year", number_like(member(general, "planning_year"), slot.year));
  set_in_order(general, "planning_day", slot.day);
  set_in_order(general, "planning_period",
               number_like(member(general, "planning_period"), slot.period));
  // Saves at the caller's revision: a RevisionConflict or disk error propagates, and in that case
  // nothing was written.
  result.moved.revision =
      store.save(lesson, std::string(slug), std::string(revision), archives).second;

  const auto calendar = calendars.calendar(slot.canton, slot.year);
  // day_index cannot be empty here, because check_slot already refused unknown day keys.
  const calendar::Date date = calendar::add_days(calendar->monday(slot.week), *day_index(slot.day));
  const std::string where = lower_first(day_name(slot.day)) + " " + calendar::day_month(date) +
                            ", période " + std::to_string(slot.period);
  // Example: with followers = 3 the message reads "La leçon 1 et les 3 leçons qui la suivent ont
  // été déplacées.", followed by the new place of lesson 1.
  if (result.followers > 0) {
    result.message = result.followers == 1
                         ? "La leçon 1 et la leçon qui la suit ont été déplacées."
                         : "La leçon 1 et les " + std::to_string(result.followers) +
                               " leçons qui la suivent ont été déplacées.";
    result.message +=
        " La leçon 1 est maintenant en semaine " + std::to_string(slot.week) + ", " + where + ".";
  } else {
    result.message = guillemets(result.moved.title) + " est déplacée en semaine " +
                     std::to_string(slot.week) + ", " + where + ".";
  }
  if (result.stopped_following) {
    result.message += " Cette leçon ne suivra plus la leçon 1 de " + guillemets(sequence) + ".";
  }
  return result;
}

ShiftResult shift_sequence(const lessons::LessonStore& store, const std::filesystem::path& archives,
                           std::string_view canton, long long year, std::string_view sequence,
                           std::string_view subject, int weeks,
                           const std::function<void(const std::string&)>& before_write,
                           const own_calendar::Calendars& calendars) {
  // The shift must be non-zero and within ±MAX_SHIFT weeks.
  if (weeks == 0 || weeks > MAX_SHIFT || weeks < -MAX_SHIFT)
    throw InvalidInput(std::string(BAD_SHIFT));
  calendars.calendar(canton, year);  // an unknown canton or year fails here, first
  const LessonRecords records = records_from_store(store);
  const Sequence group = sequence_of(records.records, sequence, subject);
  if (group.members.empty()) {
    throw InvalidInput("Aucune leçon de la séquence " + guillemets(sequence) + " n’a été trouvée.");
  }
  // Without a unique lesson 1, the members that follow it cannot be told apart, so the shift is
  // refused instead of guessed.
  if (!group.anchor) {
    throw InvalidInput("La séquence " + guillemets(sequence) +
                       " n’a pas une et une seule leçon 1 : déplacez ses leçons une à une.");
  }

  // Lesson 1 first, then every other lesson that sets its own week.
  std::vector<const LessonRecord*> targets{group.anchor};
  // Members with an empty week follow lesson 1 and move with it without being written.
  for (const LessonRecord* member : group.members) {
    if (member != group.anchor && !week_text(member->general).empty()) targets.push_back(member);
  }

  // Read and check everything before the first write.
  std::vector<Planned> plans;
  // Filled on the first pass of the loop, because targets[0] is the anchor. A later member with no
  // planning_year of its own reads lesson 1's year through it, so the dereference below always has
  // a value.
  std::optional<Json> anchor_year_field;
  for (const LessonRecord* target : targets) {
    Planned plan = read_for_write(store, *target, SHIFT_WORDS);
    Json& general = plan.lesson.at("general");
    const std::string& title = plan.moved.title;
    if (target == group.anchor) {
      anchor_year_field = member(general, "planning_year");
      if (week_text(general).empty()) {
        throw InvalidInput("La leçon 1 de " + guillemets(sequence) +
                           " n’a pas de semaine : placez-la d’abord.");
      }
    }
    const Json& own_year = member(general, "planning_year");
    const Json& year_field = is_set(own_year) ? own_year : *anchor_year_field;
    // The `year` argument is used only when neither the lesson nor lesson 1 sets a year.
    const auto lesson_year = is_set(year_field) ? read_whole_number(year_field) : year;
    const auto week = read_whole_number_text(week_text(general));
    if (!lesson_year || !week) {
      throw InvalidInput("Rien n’a été décalé : la semaine ou l’année de " + guillemets(title) +
                         " n’est pas un nombre.");
    }
    try {
      // Both the current week and the shifted week are checked in the lesson's own year: monday()
      // failing with InvalidInput ends the whole shift before any write. Example: week 36 + 3 = 39
      // is refused in a year of 38 weeks.
      calendars.calendar(canton, *lesson_year)->monday(*week);
    } catch (const InvalidInput& invalid) {
      throw InvalidInput("Rien n’a été décalé : " + guillemets(title) +
                         " n’est pas dans le calendrier. " + invalid.what());
    }
    const long long shifted = *week + weeks;
    try {
      calendars.calendar(canton, *lesson_year)->monday(shifted);
    } catch (const InvalidInput& invalid) {
      throw InvalidInput("Rien n’a été décalé : " + guillemets(title) + " passerait en semaine " +
                         std::to_string(shifted) + ", hors de l’année scolaire. " + invalid.what());
    }
    // Only the week changes; year, day and period are left as they were.
    set_in_order(general, "week_number", std::to_string(shifted));
    plans.push_back(std::move(plan));
  }

  ShiftResult result;
  // The result is in write order, lesson 1 first, with the new revisions that undo_moves needs.
  result.moved = write_plans(store, archives, plans, before_write, SHIFT_WORDS);
  const int distance = weeks > 0 ? weeks : -weeks;
  result.message = "La séquence " + guillemets(sequence) + " a été décalée " +
                   (distance == 1 ? std::string("d’une semaine ")
                                  : "de " + std::to_string(distance) + " semaines ") +
                   (weeks > 0 ? "plus tard" : "plus tôt") + " (" +
                   lessons_count(result.moved.size()) +
                   (result.moved.size() == 1 ? " modifiée)." : " modifiées).");
  return result;
}

std::string calendar_missing(long long year) {
  return "Le calendrier " + calendar::school_year_label(year) + " n’est pas encore disponible.";
}

namespace {

// The lessons of the sequences to carry, read afresh and changed in memory.
struct CarryPlan {
  std::vector<std::vector<const LessonRecord*>> members;  // sequence by sequence
  std::vector<Planned> plans;                   // the lessons with a week or year of their own
  std::map<std::string, std::string> warnings;  // slug → why its year is unknown
  std::map<std::string, long long> new_years;   // slug → the year it gets
  std::vector<LessonRecord> after;              // every record, as the carry would leave it
};

CarryPlan plan_carry(const lessons::LessonStore& store, const std::vector<LessonRecord>& records,
                     const std::vector<SequenceKey>& wanted, long long year) {
  CarryPlan carry;
  // Starts as a copy of every record. The general sections that the carry changes are replaced in
  // it, so resolve() can place the lessons as if the carry had already been written.
  carry.after = records;
  // carry.members follows the order of `wanted`, so index s in carry_sequences names the same
  // sequence in both.
  for (const SequenceKey& key : wanted) {
    const Sequence group = sequence_of(records, key.sequence, key.subject);
    if (group.members.empty()) {
      throw InvalidInput("Aucune leçon de la séquence " + guillemets(key.sequence) +
                         " n’a été trouvée.");
    }
    carry.members.push_back(group.members);
    // Lesson 1's year is taken from the listing, not from a fresh read; it stays a null Json when
    // the sequence has no unique lesson 1.
    const Json anchor_year = group.anchor ? member(group.anchor->general, "planning_year") : Json();
    for (const LessonRecord* record : group.members) {
      if (!is_set(member(record->general, "planning_year")) && week_text(record->general).empty())
        continue;  // its week and year come from lesson 1
      Planned plan = read_for_write(store, *record, CARRY_WORDS);
      Json& general = plan.lesson.at("general");
      const Json& own_year = member(general, "planning_year");
      const Json& year_field = is_set(own_year) ? own_year : anchor_year;
      // Example: a lesson with planning_year 2026, or following a lesson 1 set to 2026, moves to
      // 2027; when no year is set anywhere it moves to year + 1.
      const auto lesson_year = is_set(year_field) ? read_whole_number(year_field) : year;
      if (!lesson_year) {
        // A year that does not read as a number becomes a warning: no write is planned for that
        // lesson and its entry in `after` is left unchanged.
        carry.warnings[record->slug] = "Son année scolaire n’est pas un nombre.";
        continue;
      }
      set_in_order(general, "planning_year", number_like(own_year, *lesson_year + 1));
      carry.new_years[record->slug] = *lesson_year + 1;
      // The pointer's offset into `records` gives the index into `after`. This holds because
      // sequence_of returns pointers into the very vector passed here.
      const std::size_t index = static_cast<std::size_t>(record - records.data());
      // The freshly read section goes into `after`, so the preview reflects any edits made since
      // the listing.
      carry.after[index].general = general;
      carry.plans.push_back(std::move(plan));
    }
  }
  return carry;
}

// Where `record` would fall after the carry (`placement`, resolved on `carry.after`), and why it
// cannot, if so.
CarriedLesson where_it_falls(const LessonRecord& record, const Placement& placement,
                             const SequenceKey& sequence, const CarryPlan& carry,
                             std::string_view canton, const own_calendar::Calendars& calendars) {
  // week stays empty unless the lesson has a Monday in the new year; the warning starts empty.
  CarriedLesson lesson{record.slug,
                       title_of(record.general),
                       sequence,
                       placement.number,
                       std::nullopt,
                       placement.monday,
                       placement.day,
                       placement.period,
                       ""};
  // A year that does not read as a number outranks any placement problem.
  if (const auto warning = carry.warnings.find(record.slug); warning != carry.warnings.end()) {
    lesson.warning = warning->second;
    return lesson;
  }
  // With no Monday, the resolver's problem is shown. If the lesson's own week lies past the last
  // week of its new year, the problem is replaced: for example, week 40 in a year of 38 weeks
  // gives "Semaine 40 : après la dernière semaine d’école … (semaine 38)."
  if (!placement.monday) {
    lesson.warning = placement.problem;
    // Its own week past the last one of its new year: said in the teacher's terms.
    const auto week = read_whole_number_text(week_text(record.general));
    const auto new_year = carry.new_years.find(record.slug);
    if (!week || new_year == carry.new_years.end()) return lesson;
    try {
      const auto weeks = calendars.calendar(canton, new_year->second)->weeks().size();
      if (*week > static_cast<long long>(weeks)) {
        lesson.warning = "Semaine " + std::to_string(*week) +
                         " : après la dernière semaine d’école de " +
                         calendar::school_year_label(new_year->second) + " (semaine " +
                         std::to_string(weeks) + ").";
      }
    } catch (const InvalidInput&) {  // no calendar for that year: the problem says so
    }
    return lesson;
  }
  // The calendar of the school year that contains the new Monday, which gives the week number and
  // the closures.
  const auto calendar =
      calendars.calendar(canton, calendar::current_school_year(*placement.monday));
  lesson.week = calendar->week_at(*placement.monday);
  if (const auto index = day_index(placement.day)) {
    const calendar::Date date = calendar::add_days(*placement.monday, *index);
    const std::string closure = calendar->closure(date);
    if (!closure.empty()) {
      lesson.warning = std::string(DAYS[*index].name) + " " + calendar::day_month(date) + " : " +
                       closure + ", pas d’école ce jour-là.";
    }
  }
  return lesson;
}

}  // namespace

CarryResult carry_sequences(const lessons::LessonStore& store,
                            const std::filesystem::path& archives, std::string_view canton,
                            long long year, const std::vector<SequenceKey>& sequences, bool dry_run,
                            const std::function<void(const std::string&)>& before_write,
                            const own_calendar::Calendars& calendars) {
  // Both this year's and next year's calendars must exist; a missing next year gets the
  // calendar_missing message.
  calendars.calendar(canton, year);  // an unknown canton or year fails here, first
  try {
    calendars.calendar(canton, year + 1);
  } catch (const InvalidInput&) {
    throw InvalidInput(calendar_missing(year + 1));
  }
  std::vector<SequenceKey> wanted;
  // Drops repeated keys and keeps the order of their first appearance.
  for (const SequenceKey& key : sequences) {
    if (std::find(wanted.begin(), wanted.end(), key) == wanted.end()) wanted.push_back(key);
  }
  if (wanted.empty()) throw InvalidInput("Aucune séquence à reprendre : cochez-en au moins une.");

  const LessonRecords records = records_from_store(store);
  // Where each lesson sits now: those without any week are not listed.
  std::set<std::string> placed_now;
  // Placements resolved for the current year. A lesson with no Monday now is left out of the
  // listing unless it carries a warning.
  for (const Placement& placement : resolve(records.records, year, canton, calendars)) {
    if (placement.monday) placed_now.insert(placement.slug);
  }
  CarryPlan carry = plan_carry(store, records.records, wanted, year);

  CarryResult result;
  std::map<std::string, Placement> later;
  // Placements resolved on the carried records for year + 1, looked up by slug for each member
  // below.
  for (Placement& placement : resolve(carry.after, year + 1, canton, calendars)) {
    later.emplace(placement.slug, std::move(placement));
  }
  for (std::size_t s = 0; s < wanted.size(); ++s) {
    std::vector<CarriedLesson> listed;
    for (const LessonRecord* record : carry.members[s]) {
      if (!placed_now.contains(record->slug) && !carry.warnings.contains(record->slug)) continue;
      listed.push_back(
          where_it_falls(*record, later.at(record->slug), wanted[s], carry, canton, calendars));
    }
    // Lessons are ordered by number, with unnumbered ones last; stable_sort keeps member order
    // among equal numbers.
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
      return a.number.value_or(LLONG_MAX) < b.number.value_or(LLONG_MAX);
    });
    for (CarriedLesson& lesson : listed) result.lessons.push_back(std::move(lesson));
  }
  // A dry run returns the preview, warnings included, without refusing anything or writing.
  if (dry_run) return result;

  const std::string next = calendar::school_year_label(year + 1);
  // Any single warning stops the whole carry before the first write, naming the lesson and the
  // reason.
  for (const CarriedLesson& lesson : result.lessons) {
    if (lesson.warning.empty()) continue;
    throw InvalidInput("Rien n’a été repris : " + guillemets(lesson.title) + " de " +
                       guillemets(lesson.sequence.sequence) + " ne peut pas passer en " + next +
                       ". " + lesson.warning);
  }
  // Every member follows its lesson 1 with no year or week of its own, so there is nothing to
  // write.
  if (carry.plans.empty()) {
    throw InvalidInput("Rien à reprendre : aucune leçon de ces séquences n’a de semaine.");
  }
  // Written in the order of the sequences and their members; a failure partway through reports
  // what was carried and what was not.
  result.moved = write_plans(store, archives, carry.plans, before_write, CARRY_WORDS);
  const std::string modified = " (" + lessons_count(result.moved.size()) +
                               (result.moved.size() == 1 ? " modifiée)." : " modifiées).");
  result.message = wanted.size() == 1 ? "La séquence " + guillemets(wanted.front().sequence) +
                                            " a été reprise en " + next + modified
                                      : std::to_string(wanted.size()) +
                                            " séquences ont été reprises en " + next + modified;
  return result;
}

UndoResult undo_moves(const lessons::LessonStore& store, const std::filesystem::path& archives,
                      const std::vector<MovedLesson>& changes) {
  // All entries are validated before any write. `before` must be an object whose keys are all
  // PLACEMENT_FIELDS and whose values are text or integers; an empty object is valid and erases
  // every field.
  for (const MovedLesson& change : changes) {
    bool valid = change.before.is_object();
    if (valid) {
      for (const auto& item : change.before.items()) {
        const bool known = std::find(PLACEMENT_FIELDS.begin(), PLACEMENT_FIELDS.end(),
                                     item.key()) != PLACEMENT_FIELDS.end();
        valid = valid && known && (item.value().is_string() || item.value().is_number_integer());
      }
    }
    if (!valid) throw InvalidInput("Annulation invalide : valeurs précédentes illisibles.");
  }

  UndoResult result;
  // Undone in the reverse of the order written; the two lists are reversed back at the end so that
  // they follow the input order.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    const MovedLesson& change = *it;
    // done has the same shape as a change: it records the fields and revision as they are before
    // this restore.
    MovedLesson done{change.slug, change.title, {}, Json::object()};
    Json lesson;
    try {
      lesson = store.read(change.slug).first;
    } catch (const NotFound&) {
      result.skipped.push_back(done);
      continue;
    } catch (const InvalidInput&) {
      result.skipped.push_back(done);
      continue;
    }
    Json& general = lesson.at("general");
    done.title = title_of(general);
    done.before = placement_fields(general);
    for (const std::string_view key : PLACEMENT_FIELDS) {
      const auto value = change.before.find(key);
      if (value == change.before.end()) {
        // A field missing from `before` is erased, so a lesson that had no planning_day loses the
        // one the move set.
        general.erase(std::string(key));
      } else {
        set_in_order(general, std::string(key), *value);
      }
    }
    try {
      // Saved at the revision recorded by the move: any later edit makes it a conflict and the
      // lesson is skipped. Other exceptions, such as disk errors, propagate.
      done.revision = store.save(lesson, change.slug, change.revision, archives).second;
      result.restored.push_back(std::move(done));
    } catch (const RevisionConflict&) {
      result.skipped.push_back(std::move(done));
    }
  }
  std::reverse(result.restored.begin(), result.restored.end());
  std::reverse(result.skipped.begin(), result.skipped.end());

  if (result.skipped.empty()) {
    result.message =
        "Déplacement annulé : " + std::string(result.restored.size() == 1
                                                  ? "la leçon a retrouvé sa place."
                                                  : "les leçons ont retrouvé leur place.");
  } else {
    const bool one = result.skipped.size() == 1;
    // Example with two skipped lessons and some restored: "Déplacement annulé en partie : « A » et
    // « B » ont été modifiées ailleurs entre-temps et restent où elles sont."
    result.message = (result.restored.empty() ? std::string("Rien n’a été annulé : ")
                                              : "Déplacement annulé en partie : ") +
                     title_list(result.skipped) + (one ? " a" : " ont") + " été modifiée" +
                     (one ? "" : "s") + " ailleurs entre-temps et " + (one ? "reste" : "restent") +
                     " où elle" + (one ? " est." : "s sont.");
  }
  return result;
}

}  // namespace velumo::planner
