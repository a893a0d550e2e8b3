/*
 * The planner's write endpoints: moving one lesson to a slot, shifting a sequence by some weeks,
 * carrying sequences into a year (with a required dry run flag), and undoing earlier changes. Each
 * handler reads an object body through member readers that throw InvalidInput on a missing or
 * mistyped member, then hands the store, the "archives" folder of the current data root and the
 * calendars to a planner function. Every success reply lists its writes as "changed" entries
 * {slug, title, revision, before}, the list the page sends back to planner_undo. Shift and carry
 * run inside writes_reply, so a run stopped midway still reports what it wrote.
 */
#include "app/web/planner_moves.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/common/data_layout.h"
#include "app/common/errors.h"
#include "app/own_calendar/calendars.h"
#include "app/planner/moves.h"
#include "app/planner/numbers.h"
#include "app/planner/settings.h"
#include "app/web/create_app.h"
#include "app/web/store.h"
#include "lib/http/json_body.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;

// Every refusal here is a 400 {ok: false, error}.
http::Response failure(std::string_view message) {
  return http::json_response(Json{{"ok", false}, {"error", message}}, 400);
}

// The members of `extra` are added after the three fixed ones, so an `extra` key named "ok",
// "conflict" or "error" would replace that value.
http::Response conflict(std::string_view message, Json extra = Json::object()) {
  Json body{{"ok", false}, {"conflict", true}, {"error", message}};
  for (auto& [key, value] : extra.items()) body[key] = std::move(value);
  return http::json_response(body, 409);
}

// Each entry keeps slug, revision and the values from before the change; these are the three
// members planner_undo reads back from the same list.
Json changes_json(const std::vector<planner::MovedLesson>& moved) {
  Json out = Json::array();
  for (const planner::MovedLesson& lesson : moved) {
    out.push_back({{"slug", lesson.slug},
                   {"title", lesson.title},
                   {"revision", lesson.revision},
                   {"before", lesson.before}});
  }
  return out;
}

// A body member that must be there: its text, or its whole number.
std::string text_member(const Json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) {
    throw InvalidInput(std::string("Champ manquant : ") + name);
  }
  // Only a JSON string passes: a number is refused here.
  if (!found->is_string())
    throw InvalidInput(std::string("Le champ ") + name + " doit être un texte.");
  return found->get<std::string>();
}

// Null counts as missing, just as an absent member does. planner::read_whole_number decides what
// else is refused.
long long number_member(const Json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || found->is_null()) {
    throw InvalidInput(std::string("Champ manquant : ") + name);
  }
  const auto value = planner::read_whole_number(*found);
  if (!value) throw InvalidInput(std::string("Le champ ") + name + " doit être un nombre entier.");
  return *value;
}

// The HTTP layer's require_json gives the parsed body; an array or a scalar is refused here with
// the same message the lesson API uses.
Json object_body(const http::Request& request) {
  Json body = http::require_json(request);
  if (!body.is_object()) throw InvalidInput("Le contenu envoyé doit être un objet JSON.");
  return body;
}

// The reply of a run of writes: `run`'s own, or the conflict or disk failure that stopped it,
// with what was written already so that the page can offer to take it back.
template <typename Run>
http::Response writes_reply(const Run& run) {
  // Only these three exceptions become replies; an InvalidInput thrown inside `run`, such as a bad
  // member, leaves writes_reply unchanged.
  try {
    return run();
  } catch (const planner::ShiftInterrupted& e) {
    return conflict(e.what(), Json{{"changed", changes_json(e.moved)}, {"unchanged", e.unchanged}});
  } catch (const RevisionConflict& e) {
    // A revision conflict carries no list of moves, so "changed" is empty and the page has nothing
    // to take back.
    return conflict(e.what(), Json{{"changed", Json::array()}});
  } catch (const planner::ShiftDiskFailure& e) {
    // The shape of a conflict midway, so that the page offers to take back what moved.
    return http::json_response(Json{{"ok", false},
                                    {"error", e.what()},
                                    {"changed", changes_json(e.moved)},
                                    {"unchanged", e.unchanged}},
                               500);
  }
}

}  // namespace

// This handler does not run inside writes_reply, so a conflict or disk failure from move_lesson
// leaves it unconverted.
http::Response planner_move(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  const Json body = object_body(request);
  const std::string slug = text_member(body, "slug");
  const std::string revision = text_member(body, "revision");
  const planner::Slot slot{text_member(body, "canton"), number_member(body, "year"),
                           number_member(body, "week"), text_member(body, "day"),
                           number_member(body, "period")};
  const planner::MoveResult result = planner::move_lesson(
      store(app, folders), layout::archives_dir(folders.root), slug, revision, slot,
      planner::read_settings(folders.root), own_calendar::Calendars(folders.root));
  // The single moved lesson is wrapped in a one-element list, so the reply has the same "changed"
  // shape as shift and carry.
  return http::json_response(Json{{"ok", true},
                                  {"changed", changes_json({result.moved})},
                                  {"followers", result.followers},
                                  {"stopped_following", result.stopped_following},
                                  {"message", result.message}});
}

http::Response planner_shift(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  return writes_reply([&] {
    const Json body = object_body(request);
    const std::string canton = text_member(body, "canton");
    const long long year = number_member(body, "year");
    const std::string sequence = text_member(body, "sequence");
    const std::string subject = text_member(body, "subject");
    const long long weeks = number_member(body, "weeks");
    // Zero is refused, and so is any magnitude above MAX_SHIFT in either direction. The check runs
    // before the narrowing cast passed to shift_sequence.
    if (weeks == 0 || weeks > planner::MAX_SHIFT || weeks < -planner::MAX_SHIFT) {
      throw InvalidInput(std::string(planner::BAD_SHIFT));
    }
    const planner::ShiftResult result = planner::shift_sequence(
        store(app, folders), layout::archives_dir(folders.root), canton, year, sequence, subject,
        static_cast<int>(weeks), {}, own_calendar::Calendars(folders.root));
    return http::json_response(
        Json{{"ok", true}, {"changed", changes_json(result.moved)}, {"message", result.message}});
  });
}

http::Response planner_carry(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  return writes_reply([&] {
    const Json body = object_body(request);
    const std::string canton = text_member(body, "canton");
    const long long year = number_member(body, "year");
    const auto list = body.find("sequences");
    // An empty list passes this check and reaches carry_sequences with no sequences.
    if (list == body.end() || !list->is_array()) {
      throw InvalidInput("Le champ sequences doit être une liste.");
    }
    std::vector<planner::SequenceKey> sequences;
    for (const Json& item : *list) {
      if (!item.is_object()) {
        throw InvalidInput("Chaque séquence doit être un objet {sequence, subject}.");
      }
      sequences.push_back({text_member(item, "sequence"), text_member(item, "subject")});
    }
    // Required: a body that forgot it must not write.
    const auto dry_run = body.find("dry_run");
    if (dry_run == body.end() || dry_run->is_null()) throw InvalidInput("Champ manquant : dry_run");
    if (!dry_run->is_boolean()) throw InvalidInput("Le champ dry_run doit valoir true ou false.");
    const planner::CarryResult result = planner::carry_sequences(
        store(app, folders), layout::archives_dir(folders.root), canton, year, sequences,
        dry_run->get<bool>(), {}, own_calendar::Calendars(folders.root));
    Json lessons = Json::array();
    for (const planner::CarriedLesson& lesson : result.lessons) {
      // Each optional value that is absent becomes JSON null, so every lesson entry always has all
      // ten members.
      lessons.push_back(
          {{"slug", lesson.slug},
           {"title", lesson.title},
           {"sequence", lesson.sequence.sequence},
           {"subject", lesson.sequence.subject},
           {"number", lesson.number ? Json(*lesson.number) : Json()},
           {"week_number", lesson.week ? Json(*lesson.week) : Json()},
           {"monday", lesson.monday ? Json(calendar::iso_date(*lesson.monday)) : Json()},
           {"day", lesson.day},
           {"period", lesson.period ? Json(*lesson.period) : Json()},
           {"warning", lesson.warning}});
    }
    Json reply{{"ok", true}, {"changed", changes_json(result.moved)}, {"lessons", lessons}};
    // "message" appears only when it is not empty, whereas move, shift and undo always send it.
    if (!result.message.empty()) reply["message"] = result.message;
    return http::json_response(reply);
  });
}

http::Response planner_undo(WebApp& app, const http::Request& request) {
  const DataFolders folders = app.config().folders();
  try {
    const Json body = object_body(request);
    const auto list = body.find("changed");
    // An empty list is refused as well as a missing one, so undo_moves always gets at least one
    // change.
    if (list == body.end() || !list->is_array() || list->empty()) {
      throw InvalidInput("Rien à annuler.");
    }
    std::vector<planner::MovedLesson> changes;
    for (const Json& item : *list) {
      if (!item.is_object())
        throw InvalidInput("Annulation invalide : valeurs précédentes illisibles.");
      planner::MovedLesson change;
      change.slug = text_member(item, "slug");
      change.revision = text_member(item, "revision");
      // An entry without "before" gives a null value; undo_moves decides what that restores.
      change.before = item.contains("before") ? item.at("before") : Json();
      changes.push_back(std::move(change));
    }
    const planner::UndoResult result =
        planner::undo_moves(store(app, folders), layout::archives_dir(folders.root), changes);
    Json skipped = Json::array();
    // Skipped lessons are reported by slug only, while restored ones keep the full "changed"
    // shape.
    for (const planner::MovedLesson& lesson : result.skipped) skipped.push_back(lesson.slug);
    return http::json_response(Json{{"ok", true},
                                    {"changed", changes_json(result.restored)},
                                    {"skipped", skipped},
                                    {"message", result.message}});
  } catch (const InvalidInput& e) {
    // Only InvalidInput is turned into a reply here; any other exception from undo_moves leaves
    // the handler.
    return failure(e.what());
  }
}

}  // namespace velumo::web
