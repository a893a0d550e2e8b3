/*
 * Builds the values of the lesson editor page and answers its routes: a new lesson, an edit and a
 * live preview. editor_values reads the store's listing once and shares it between the sibling
 * list, the planner's placement hint and the conflict-copy link. It works on an editor copy whose
 * sequence field is written out, then gathers the form values and the data embedded for the page's
 * script. new_lesson and edit can show a stored draft in place of the lesson. preview validates a
 * posted lesson and renders the A4 sheet from sheet_values.
 */
#include "app/web/editor.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/calendar/school_calendar.h"
#include "app/common/errors.h"
#include "app/lessons/lesson_sheet.h"
#include "app/lessons/lesson_store.h"
#include "app/own_calendar/calendars.h"
#include "app/planner/placement.h"
#include "app/planner/settings.h"
#include "app/web/create_app.h"
#include "app/web/drafts.h"
#include "app/web/home.h"
#include "app/web/render.h"
#include "app/web/store.h"
#include "lib/http/json_body.h"
#include "lib/http/request.h"
#include "lib/mustache/mustache.h"
#include "lib/text/text.h"

namespace velumo::web {
namespace {

using Json = nlohmann::ordered_json;
using lessons::Lesson;

// The planning fields that a lesson holds only once they are set, in the order in which a new
// one joins the general section (after the blank lesson's own fields).
constexpr std::string_view kPlanningFields[] = {"planning_year", "planning_day", "planning_period",
                                                "planning_hidden"};

using lessons::GeneralSection;
using lessons::member;

// A field as an input shows it: texts as they are, whole numbers in decimal, nothing else.
std::string shown(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  // Anything else gives an empty input: null, true, a floating-point 2.5, an array or an object
  // all show as "".
  return {};
}

// Empty or absent, as the hint reads a lesson's own day and period.
bool unset(const Json& object, std::string_view key) {
  const Json& value = member(object, key);
  // Only the empty string counts as unset, so a text of spaces or a number is treated as a day or
  // period the lesson sets itself.
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
}

// The order in which the fields of the general section follow one another.
std::vector<std::string> general_order() {
  std::vector<std::string> order;
  // The blank lesson's general keys come first, in its own order, then the planning fields, so
  // set_in_order ranks a missing planning field after every blank-lesson field.
  for (const auto& item : lessons::EMPTY_LESSON.at("general").items()) order.push_back(item.key());
  for (const auto field : kPlanningFields) order.emplace_back(field);
  return order;
}

// Sets `key` of `object`: in place when present, else before the first field that `order`
// puts after it, so that a field the document lacked lands where a blank lesson has it.
void set_in_order(Json& object, const std::string& key, Json value,
                  const std::vector<std::string>& order) {
  if (object.contains(key)) {
    object[key] = std::move(value);
    return;
  }
  // A name missing from `order` ranks as order.size(), past every known field, so it never serves
  // as the field the new key goes before.
  const auto rank = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin());
  };
  // A key that `order` lacks gets rank order.size(); no known field ranks above it, so it is
  // appended at the end.
  const std::size_t own = rank(key);
  Json rebuilt = Json::object();
  bool placed = false;
  for (auto& [name, existing] : object.items()) {
    // Example with order a, b, c, object {a, c, x} and key b: a ranks 0, not above 1; c ranks 2,
    // so b goes just before it, giving {a, b, c, x}.
    if (!placed && rank(name) < order.size() && rank(name) > own) {
      rebuilt[key] = value;
      placed = true;
    }
    // The object is rebuilt because the ordered JSON type appends any new key at the end; copying
    // in order is the only way to insert mid-way.
    rebuilt[name] = std::move(existing);
  }
  // No later known field was present, so the key lands last.
  if (!placed) rebuilt[key] = std::move(value);
  object = std::move(rebuilt);
}

std::optional<std::string_view> day_name(std::string_view key) {
  for (const auto& day : planner::DAYS) {
    if (day.key == key) return day.name;
  }
  return std::nullopt;
}

Json sibling_row(const lessons::LessonSummary& row, std::string_view slug) {
  Json item = lesson_row(row);
  // With an empty slug no row is marked current, so a new lesson never highlights a stored one.
  item["current"] = !slug.empty() && row.slug == slug;
  return item;
}

// The rows listed with the lesson: its own row alone for a lesson without sequence, else the
// rows of the same sequence name and subject. Exact comparisons; a row without subject (an
// invalid file) compares as the empty text and so never matches.
std::vector<lessons::LessonSummary> siblings(const std::vector<lessons::LessonSummary>& rows,
                                             const Json& general, const std::string& sequence,
                                             std::string_view slug) {
  std::vector<lessons::LessonSummary> result;
  // Outside any sequence only the lesson's own row is listed, so a new lesson without sequence
  // lists nothing.
  if (sequence == lessons::NO_SEQUENCE) {
    for (const auto& row : rows) {
      if (row.slug == slug) result.push_back(row);
    }
    return result;
  }
  std::string subject(GeneralSection::of_mapping(general).subject.text());
  // An empty subject is read as the default subject, so rows carrying that default written out
  // still match.
  if (subject.empty()) subject = lessons::DEFAULT_SUBJECT;
  for (const auto& row : rows) {
    if (row.sequence == sequence && row.subject.value_or(std::string()) == subject) {
      result.push_back(row);
    }
  }
  return result;
}

// The few values of the form that a template cannot work out: the texts of the fields, the
// choices of the selects and the planner's values shown in empty planning fields.
Json form_values(const Lesson& copy, const Lesson& lesson, std::string_view slug,
                 const PlacementHint& hint, long long current_year,
                 const std::vector<int>& school_years) {
  const Json& general = member(copy, "general");
  const GeneralSection read = GeneralSection::of_mapping(general);
  Json form = Json::object();
  form["is_new"] = slug.empty();
  const std::string title(read.title.text());
  // Without a title, a new lesson is headed "Nouvelle leçon" and a saved one takes the untitled
  // name.
  form["heading"] = !title.empty() ? title
                    : slug.empty() ? "Nouvelle leçon"
                                   : std::string(lessons::UNTITLED_LESSON);
  form["domain"] = lessons::domain_for(read.subject.text());

  Json fields = Json::object();
  for (const auto& item : lessons::EMPTY_LESSON.at("general").items()) {
    fields[item.key()] = shown(member(general, item.key()));
  }
  // These three come from the section reader; planning_hidden is checked only when the value is
  // exactly JSON true, so the text "true" leaves the box unchecked.
  fields["planning_year"] = shown(read.planning_year.value());
  fields["planning_period"] = shown(read.planning_period.value());
  fields["planning_hidden"] = read.planning_hidden.value() == Json(true);
  form["general"] = std::move(fields);

  // Say where a sequence name comes from when the lesson does not write it itself.
  const Json& as_read = member(member(lesson, "general"), "sequence");
  const std::string display(read.sequence.text());
  // A raw " Math " whose trim equals the display counts as written; an absent or non-text value,
  // or one the organization rewrites, gets a note saying where the name came from.
  const bool written = as_read.is_string() && text::trim(as_read.get<std::string>()) == display;
  if (!written && !display.empty()) {
    form["sequence_note"] = lessons::organization(read).sequence == lessons::NO_SEQUENCE
                                ? "Leçon hors séquence : son titre lui tient lieu de séquence."
                                : "Séquence déduite du titre.";
  }

  const std::string day(read.planning_day.text());
  Json days = Json::array();
  // An empty day counts as known, so no extra option is added and no real day is selected.
  bool day_known = day.empty();
  for (const auto& d : planner::DAYS) {
    days.push_back({{"key", d.key}, {"name", d.name}, {"selected", d.key == day}});
    if (d.key == day) day_known = true;
  }
  // A day typed by hand that is not a key stays selectable, so that saving keeps it.
  if (!day_known)
    days.push_back({{"key", day}, {"name", day + " (jour inconnu)"}, {"selected", true}});
  form["day_options"] = std::move(days);

  const std::string year = shown(read.planning_year.value());
  Json years = Json::array();
  // As with the day, an empty year adds no option; a year outside the canton's calendars is kept
  // as a selected extra option.
  bool year_known = year.empty();
  for (const int y : school_years) {
    const std::string value = std::to_string(y);
    years.push_back(
        {{"value", value}, {"label", calendar::school_year_label(y)}, {"selected", value == year}});
    if (value == year) year_known = true;
  }
  if (!year_known) {
    years.push_back({{"value", year}, {"label", year + " (sans calendrier)"}, {"selected", true}});
  }
  form["year_options"] = std::move(years);
  // The default year label uses the year the planner placed the lesson in, else the current school
  // year.
  form["year_default"] =
      calendar::school_year_label(hint.year.value_or(current_year)) + " (par défaut)";

  // Placeholders appear only for what the planner reports as inherited from lesson 1; otherwise
  // the field shows no hint.
  form["week_placeholder"] = hint.week ? std::to_string(*hint.week) + " · reçue de la leçon 1" : "";
  // An empty inherited day means lesson 1's day is no known key, so a generic label stands in for
  // its name.
  form["day_default"] = hint.day ? (hint.day->empty() ? "Jour de la leçon 1" : *hint.day) +
                                       std::string(" · reçu de la leçon 1")
                                 : "Non précisé";
  form["period_placeholder"] =
      hint.period ? std::to_string(*hint.period) + " · reçue de la leçon 1" : "";
  form["inherits"] = hint.week || hint.day || hint.period;

  Json launch = Json::object();
  for (const auto& item : lessons::EMPTY_LESSON.at("launch").items()) {
    launch[item.key()] = lessons::text_at(member(copy, "launch"), item.key());
  }
  form["launch"] = std::move(launch);
  Json summary = Json::object();
  for (const auto& item : lessons::EMPTY_LESSON.at("summary").items()) {
    summary[item.key()] = lessons::text_at(member(copy, "summary"), item.key());
  }
  form["summary"] = std::move(summary);

  Json activities = Json::array();
  const Json& activity_list = member(copy, "activities");
  if (activity_list.is_array()) {
    for (std::size_t i = 0; i < activity_list.size(); ++i) {
      const Json& a = activity_list[i];
      // index counts from 1 for display and position from 0 for the array, so the second activity
      // has index "2" and position "1".
      activities.push_back({{"index", std::to_string(i + 1)},
                            {"position", std::to_string(i)},
                            {"title", lessons::text_at(a, "title")},
                            {"duration", lessons::text_at(a, "duration")},
                            {"procedure", lessons::text_at(a, "procedure")},
                            {"resources", lessons::text_at(a, "resources")},
                            {"exercises", lessons::text_at(a, "exercises")}});
    }
  }
  form["activities"] = std::move(activities);

  Json items = Json::array();
  const Json& metacognition = member(copy, "metacognition");
  if (metacognition.is_array()) {
    for (std::size_t i = 0; i < metacognition.size(); ++i) {
      items.push_back({{"index", std::to_string(i + 1)},
                       {"position", std::to_string(i)},
                       {"category", lessons::text_at(metacognition[i], "category")},
                       {"content", lessons::text_at(metacognition[i], "content")}});
    }
  }
  form["metacognition"] = std::move(items);
  return form;
}

}  // namespace

// Only inherited parts are written under "inherited"; an empty object means the lesson inherits
// nothing.
Json PlacementHint::to_json() const {
  Json inherited = Json::object();
  if (week) inherited["week"] = *week;
  if (day) inherited["day"] = *day;
  if (period) inherited["period"] = *period;
  return Json{{"hint", hint}, {"inherited", std::move(inherited)}};
}

Lesson editor_copy(const Lesson& lesson) {
  Lesson copy = lesson;
  // A lesson without an object general section is returned unchanged, as there is nowhere to write
  // the sequence.
  if (!copy.is_object() || !copy.contains("general") || !copy["general"].is_object()) return copy;
  Json& general = copy["general"];
  const GeneralSection read = GeneralSection::of_mapping(general);
  std::string display = lessons::organization(read).sequence;
  // Outside a sequence the title stands in as the displayed sequence, matching the note that
  // form_values adds.
  if (display == lessons::NO_SEQUENCE) display = read.title.text();
  // The sequence is written even when the file lacks it, at the blank lesson's position, so the
  // form always has a sequence value.
  set_in_order(general, "sequence", display, general_order());
  return copy;
}

namespace {

// `rows` is the lesson list that `lesson_store` has just taken of `folders`' lessons; the editor
// page shares it with its sibling list, so that each file is read once for the whole page.
PlacementHint placement_among(const DataFolders& folders, const lessons::LessonStore& lesson_store,
                              const std::vector<lessons::LessonSummary>& rows, const Lesson& lesson,
                              std::string_view slug, calendar::Date today) {
  planner::LessonRecords stored = planner::records_from_rows(lesson_store, rows);

  std::vector<planner::LessonRecord> records;
  records.reserve(stored.records.size() + 1);
  // The stored record of the edited slug is dropped and the edited version added instead, so the
  // hint follows unsaved changes; a new lesson goes under the unsaved marker.
  for (auto& record : stored.records) {
    if (record.slug != slug) records.push_back(std::move(record));
  }
  const std::string own = slug.empty() ? std::string(UNSAVED_LESSON_MARKER) : std::string(slug);
  const Json& general = member(lesson, "general");
  records.push_back({own, general.is_object() ? general : Json::object()});

  const std::string canton = planner::read_settings(folders.root).canton;
  const own_calendar::Calendars calendars(folders.root);
  const std::vector<planner::Placement> placements =
      planner::resolve(records, calendar::current_school_year(today), canton, calendars);
  const auto found = std::find_if(placements.begin(), placements.end(),
                                  [&](const planner::Placement& p) { return p.slug == own; });

  PlacementHint result;
  // With no placement or no Monday, the hint is the planner's problem text when it gave one, else
  // the standard no-week hint.
  if (found == placements.end() || !found->monday) {
    result.hint = found != placements.end() && !found->problem.empty() ? found->problem
                                                                       : std::string(NO_WEEK_HINT);
    return result;
  }
  const planner::Placement& placement = *found;

  // The school year comes from the placed Monday rather than today, so a lesson placed in a later
  // year is numbered in that year's calendar.
  const int year = calendar::current_school_year(*placement.monday);
  const auto school = calendars.calendar(canton, year);
  const std::vector<calendar::Date> weeks = school->weeks();
  const auto position = std::find(weeks.begin(), weeks.end(), *placement.monday);
  // The week number is the Monday's 1-based index among the calendar's weeks, so the third listed
  // Monday gives week 3; a Monday not listed falls back to week_at.
  const int week = position != weeks.end() ? static_cast<int>(position - weeks.begin()) + 1
                                           : school->week_at(*placement.monday);

  result.year = year;
  // The week is offered as inherited by the planner's flag; the day and period only when the
  // lesson's own fields are unset, so a value the lesson sets itself is never shown as inherited.
  if (placement.inherited_week) result.week = week;
  const auto name = day_name(placement.day);
  if (!placement.day.empty() && unset(general, "planning_day")) {
    // A placement day that is no known key is kept as an empty text, which the form shows as
    // lesson 1's day.
    result.day = name ? std::string(*name) : std::string();
  }
  if (placement.period && unset(general, "planning_period")) result.period = placement.period;

  const std::string day_text = name ? std::string(*name) : std::string("jour à préciser");
  const std::string period_text =
      placement.period ? "période " + std::to_string(*placement.period) : "période à préciser";
  result.hint = "Placement : semaine scolaire " + std::to_string(week) + ", " +
                calendar::school_year_label(year) + " · " +
                std::string(calendar::canton_name(canton).value_or(canton)) + " · " + day_text +
                " · " + period_text + ".";
  // The note is appended when the placement lacks a day or a period.
  if (placement.day.empty() || !placement.period) result.hint += OUTSIDE_GRID_NOTE;
  return result;
}

}  // namespace

PlacementHint schedule_placement(const WebApp& app, const Lesson& lesson, std::string_view slug,
                                 calendar::Date today) {
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  // Unlike editor_values, this takes a list of its own, so the lesson files are read again for
  // this hint alone.
  return placement_among(folders, lesson_store, lesson_store.list(), lesson, slug, today);
}

Json editor_values(const WebApp& app, const Lesson& lesson, std::string_view slug,
                   std::string_view revision, calendar::Date today) {
  const DataFolders folders = app.config().folders();
  const lessons::LessonStore lesson_store = store(app, folders);
  // One listing serves the siblings, the placement hint and the conflict-copy link, so each file
  // is read once per page.
  const lessons::Listing listing = lesson_store.listing();
  const std::vector<lessons::LessonSummary>& rows = listing.rows;
  const Json& general = member(lesson, "general");
  const std::string sequence = lessons::organization(GeneralSection::of_mapping(general)).sequence;
  const Lesson copy = editor_copy(lesson);

  Json listed = Json::array();
  for (const auto& row : siblings(rows, general, sequence, slug)) {
    listed.push_back(sibling_row(row, slug));
  }
  // The placement uses the copy, so the written-out sequence takes part in it, while siblings and
  // the booklet use the sequence of the document as read.
  const PlacementHint hint = placement_among(folders, lesson_store, rows, copy, slug, today);
  const int current_year = calendar::current_school_year(today);

  Json days = Json::array();
  for (const auto& day : planner::DAYS) days.push_back({{"key", day.key}, {"name", day.name}});
  const std::vector<int> school_years =
      own_calendar::Calendars(folders.root).years(planner::read_settings(folders.root).canton);
  Json years = Json::array();
  for (const int year : school_years) {
    years.push_back({{"value", year}, {"label", calendar::school_year_label(year)}});
  }

  Json values = Json::object();
  values["lessons"] = std::move(listed);
  values["lesson"] = copy;
  values["slug"] = std::string(slug);
  values["revision"] = std::string(revision);
  values["schedule"] = hint.to_json();
  values["days"] = days;
  values["current_year"] = current_year;
  values["data_directory"] = data_directory(app);
  // Changing the data directory is offered only when the config holds a data location.
  values["can_change_directory"] = app.config().data_location() != nullptr;
  values["form"] = form_values(copy, lesson, slug, hint, current_year, school_years);
  values["form"]["has_siblings"] = !values["lessons"].empty();
  // A saved lesson of a sequence offers the booklet of that sequence, as the home page does.
  if (sequence != lessons::NO_SEQUENCE && !slug.empty()) {
    std::string subject(GeneralSection::of_mapping(general).subject.text());
    if (subject.empty()) subject = lessons::DEFAULT_SUBJECT;
    values["booklet"] = Json{{"sequence", sequence}, {"subject", subject}};
  }
  // A sync client's conflict copy of this lesson: the page links to its comparison.
  if (!slug.empty()) {
    for (const auto& conflict_copy : listing.copies) {
      // Only the first conflict copy of this slug is linked; its file name is percent-encoded to
      // fit in the path.
      if (conflict_copy.slug != slug) continue;
      values["conflict_href"] = "/conflits/" + http::percent_encode(conflict_copy.file);
      break;
    }
  }

  // What the page's script needs to build the document it posts: the lesson as shown, the
  // sequence as the file writes it (so that an untouched display name is never saved in its
  // place), and the blank lesson, whose order new fields follow.
  const Json& as_read = member(general, "sequence");
  Json page = Json::object();
  page["lesson"] = copy;
  page["sequence_as_read"] = as_read;
  page["slug"] = std::string(slug);
  page["revision"] = std::string(revision);
  page["empty_lesson"] = lessons::EMPTY_LESSON;
  page["schedule"] = values["schedule"];
  page["lessons"] = values["lessons"];
  page["days"] = std::move(days);
  page["years"] = std::move(years);
  page["current_year"] = current_year;
  values["page_data"] = script_json(page);
  return values;
}

http::Response render_editor(const WebApp& app, const Lesson& lesson, std::string_view slug,
                             std::string_view revision) {
  return app.render("editor.html",
                    editor_values(app, lesson, slug, revision, app.environment().today()));
}

// "?brouillon=1" asks for the page with the draft in place of the stored lesson, when the
// draft started from the version on disk (a draft of another version comes back as a copy,
// through the lesson API).
static bool wants_draft(const http::Request& request) {
  // Only the exact value "1" asks for the draft; any other value shows the lesson as stored.
  return request.query_value("brouillon").value_or("") == "1";
}

http::Response new_lesson(WebApp& app, const http::Request& request) {
  if (wants_draft(request)) {
    // A draft whose lesson member is not an object is ignored and the blank page shown, prefilled
    // from the query.
    if (const auto draft = read_draft(app, ""); draft && (*draft)["lesson"].is_object()) {
      return render_editor(app, (*draft)["lesson"], "", "");
    }
  }
  Lesson lesson = lessons::EMPTY_LESSON;
  Json& general = lesson["general"];
  general["sequence"] = request.query_value("sequence").value_or("");
  general["subject"] = request.query_value("subject").value_or("");
  general["subdomain"] = request.query_value("subdomain").value_or("");
  // The query may prefill the sequence, subject, subdomain and number; the number defaults to "1".
  general["lesson_number"] = request.query_value("number").value_or("1");
  return render_editor(app, lesson, "", "");
}

http::Response edit(WebApp& app, const http::Request& request) {
  const std::string slug = request.param("slug");
  std::pair<Lesson, std::string> read;
  try {
    read = store(app).read(slug);
  } catch (const InvalidInput&) {  // a name outside the slug pattern, not YAML, a failed schema
    return http::standard_reply(404);
  }
  if (wants_draft(request)) {
    if (const auto draft = read_draft(app, slug);
        draft && (*draft)["lesson"].is_object() && (*draft)["revision"] == read.second) {
      return render_editor(app, (*draft)["lesson"], slug, read.second);
    }
  }
  return render_editor(app, read.first, slug, read.second);
}

std::string preview_unavailable(std::string_view message) {
  std::string html = "<p style='font-family:sans-serif;color:#9a3412'>Aperçu indisponible : ";
  // The message is escaped as HTML, apostrophes written as &#39;, before it goes into the
  // paragraph.
  mustache::append_html_escaped(message, html, "&#39;");
  return html + "</p>";
}

Json sheet_values(const Lesson& lesson) {
  const lessons::LessonSheet model = lessons::LessonSheet::of(lesson);
  const auto rows = [](const std::vector<lessons::SheetRow>& list) {
    Json out = Json::array();
    for (const auto& [label, value] : list) out.push_back({{"label", label}, {"value", value}});
    return out;
  };

  Json sheet = Json::object();
  sheet["domain"] = model.domain;
  sheet["header"] = model.header;
  sheet["title"] = model.title;
  sheet["duration"] = model.duration;
  sheet["launch"] = rows(model.launch);
  Json activities = Json::array();
  for (const auto& activity : model.activities) {
    activities.push_back({{"title_line", activity.title_line},
                          {"procedure", activity.procedure},
                          {"resources", activity.resources},
                          {"exercises", activity.exercises}});
  }
  // Read before the next line moves `activities` out, which would leave it in an unspecified
  // state.
  sheet["no_activities"] = activities.empty();
  sheet["activities"] = std::move(activities);
  sheet["synthesis"] = rows(model.synthesis);
  sheet["words"] = {{"launch", lessons::SHEET_LAUNCH_HEADING},
                    {"activities", lessons::SHEET_ACTIVITIES_HEADING},
                    {"synthesis", lessons::SHEET_SYNTHESIS_HEADING},
                    {"resources", lessons::SHEET_RESOURCES_LABEL},
                    {"exercises", lessons::SHEET_EXERCISES_LABEL},
                    {"no_activity", lessons::SHEET_NO_ACTIVITY}};
  return sheet;
}

http::Response preview(WebApp& app, const http::Request& request) {
  const Json lesson = http::require_json(request);
  try {
    store(app).validate(lesson);
  } catch (const InvalidInput& invalid) {
    // A lesson that fails validation gets a 400 with the escaped reason instead of a sheet.
    return http::html_response(preview_unavailable(invalid.what()), 400);
  }
  return app.render("lesson_a4.html",
                    Json{{"lesson", lesson}, {"preview", true}, {"sheet", sheet_values(lesson)}});
}

}  // namespace velumo::web
