#include "app/web/home.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/lessons/lesson.h"
#include "app/web/conflicts_pages.h"
#include "app/web/create_app.h"
#include "app/web/history_pages.h"
#include "app/web/store.h"
#include "lib/http/request.h"
#include "lib/text/text.h"

namespace velumo::web {
namespace {

using lessons::LessonSummary;
using Json = nlohmann::ordered_json;

constexpr const auto& kDomains = lessons::DOMAINS;

// Folding refuses invalid UTF-8; list rows are already repaired, but a sort must never be the
// reason a page fails.
std::string folded(std::string_view s) {
  try {
    return text::fold_case(s);
  } catch (const std::invalid_argument&) {
    return std::string(s);
  }
}

// The value of the first run of digits in `number` (of any script, as the sorting reads it),
// when it has one of a sensible size.
std::optional<unsigned long> leading_value(std::string_view number) {
  const std::optional<std::string> digits = text::first_digit_run(number);
  if (!digits || digits->size() > 6) return std::nullopt;
  return std::stoul(*digits);
}

// The number that a lesson added at the end of the sequence takes: one more than the highest
// number shown, or the count of lessons plus one when none carries a number.
std::string next_number(const std::vector<LessonSummary>& rows) {
  std::optional<unsigned long> highest;
  for (const auto& row : rows) {
    if (const auto value = leading_value(row.lesson_number)) {
      highest = std::max(highest.value_or(0), *value);
    }
  }
  return std::to_string(highest ? *highest + 1 : rows.size() + 1);
}

// An empty object with room for `members` members. Members live in one vector, in order; a
// member added beyond its capacity would copy every member already there (their keys are
// const, so they cannot move), a whole list of lessons included.
Json object_with_room(std::size_t members) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(members);
  return object;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Everything the page needs to draw one card. The group's own fields come first; the rest is
// presentation: links, labels and what a deletion would take away.
Json sequence_item(const SequenceGroup& group,
                   const std::map<std::string, std::vector<const SequenceGroup*>>& by_sequence) {
  Json item = object_with_room(10);
  item["name"] = group.name;
  item["subject"] = group.subject;
  Json rows = Json::array();
  for (const auto& row : group.lessons) rows.push_back(lesson_row(row));
  item["lessons"] = std::move(rows);

  const LessonSummary& first = group.lessons.front();
  const bool standalone = first.sequence == lessons::NO_SEQUENCE;
  item["standalone"] = standalone;
  item["lesson_count_label"] = plural(group.lessons.size(), "leçon", "leçons");
  if (standalone) {
    item["lesson"] = lesson_row(first);
    item["invalid"] = !first.valid;
    // Only a file whose name is a valid slug can be archived through the application.
    item["deletable"] = lessons::is_valid_slug(first.slug);
    return item;
  }

  std::string subdomain;
  for (const auto& row : group.lessons) {
    if (row.subdomain && !row.subdomain->empty()) subdomain = *row.subdomain;
  }
  item["new_lesson_href"] = "/new?sequence=" + http::percent_encode(group.name) +
                            "&subject=" + http::percent_encode(group.subject) +
                            "&subdomain=" + http::percent_encode(subdomain) +
                            "&number=" + next_number(group.lessons);

  // Deleting a sequence takes its name in every subject: the confirmation must say so.
  std::size_t total = 0;
  std::string others;
  for (const SequenceGroup* same_name : by_sequence.at(first.sequence)) {
    total += same_name->lessons.size();
    if (same_name == &group) continue;
    if (!others.empty()) others += ", ";
    others += same_name->subject;
  }
  item["sequence"] = first.sequence;
  item["delete_count"] = total;
  item["delete_count_label"] = plural(total, "leçon", "leçons");
  item["other_subjects"] = others;
  return item;
}

}  // namespace

std::vector<DomainGroup> sequence_groups(const std::vector<LessonSummary>& lessons) {
  using Identity = std::tuple<std::string, std::string, std::string>;  // subject, name, slug
  struct Table {
    std::vector<SequenceGroup> groups;
    std::map<Identity, std::size_t> index;
  };
  std::array<Table, kDomains.size()> tables;

  for (const auto& row : lessons) {
    const std::string subject = row.subject ? *row.subject : std::string(lessons::DEFAULT_SUBJECT);
    const std::string domain = lessons::domain_for(subject);
    const auto position = std::find_if(kDomains.begin(), kDomains.end(),
                                       [&](const lessons::Domain& d) { return d.key == domain; });
    Table& table =
        tables[position == kDomains.end() ? kDomains.size() - 1 : position - kDomains.begin()];
    const bool standalone = row.sequence == lessons::NO_SEQUENCE;
    const std::string& name = standalone ? row.title : row.sequence;
    Identity identity{subject, name, standalone ? row.slug : std::string()};
    auto [slot, created] = table.index.try_emplace(std::move(identity), table.groups.size());
    if (created) table.groups.push_back(SequenceGroup{name, subject, {}});
    table.groups[slot->second].lessons.push_back(row);
  }

  std::vector<DomainGroup> result;
  for (std::size_t i = 0; i < kDomains.size(); ++i) {
    Table& table = tables[i];
    if (table.groups.empty()) continue;
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(table.groups.size());
    for (std::size_t g = 0; g < table.groups.size(); ++g) {
      keys.emplace_back(folded(table.groups[g].name), g);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    DomainGroup domain{std::string(kDomains[i].key), std::string(kDomains[i].name), {}};
    domain.sequences.reserve(keys.size());
    for (const auto& key : keys) domain.sequences.push_back(std::move(table.groups[key.second]));
    result.push_back(std::move(domain));
  }
  return result;
}

http::Response index(WebApp& app, const http::Request&) {
  const bool can_change = app.config().data_location() != nullptr;
  const std::string directory = data_directory(app);
  const lessons::Listing listing = store(app).listing();
  const std::vector<DomainGroup> groups = sequence_groups(listing.rows);

  std::map<std::string, std::vector<const SequenceGroup*>> by_sequence;
  std::size_t sequence_count = 0;
  for (const auto& domain : groups) {
    sequence_count += domain.sequences.size();
    for (const auto& group : domain.sequences) {
      if (group.lessons.front().sequence != lessons::NO_SEQUENCE) {
        by_sequence[group.lessons.front().sequence].push_back(&group);
      }
    }
  }

  Json rendered = Json::array();
  for (const auto& domain : groups) {
    Json item = object_with_room(4);
    item["key"] = domain.key;
    item["name"] = domain.name;
    Json sequences = Json::array();
    std::size_t lesson_count = 0;
    std::size_t alone = 0;
    for (const auto& group : domain.sequences) {
      sequences.push_back(sequence_item(group, by_sequence));
      lesson_count += group.lessons.size();
      if (group.lessons.front().sequence == lessons::NO_SEQUENCE) ++alone;
    }
    item["sequences"] = std::move(sequences);
    std::string summary = plural(lesson_count, "leçon", "leçons");
    if (alone < domain.sequences.size()) {
      summary += " · " + plural(domain.sequences.size() - alone, "séquence", "séquences");
    }
    if (alone > 0) summary += " · " + std::to_string(alone) + " hors séquence";
    item["summary"] = std::move(summary);
    rendered.push_back(std::move(item));
  }

  // The link to the deleted lessons shows only when there are some.
  const std::size_t deleted = deleted_lesson_count(app);
  const std::string trash_label =
      deleted > 0 ? "Leçons supprimées (" + std::to_string(deleted) + ")" : std::string();
  Json values = object_with_room(5);
  values["groups"] = std::move(rendered);
  values["trash_label"] = trash_label;
  values["sequence_count"] = sequence_count;
  values["data_directory"] = directory;
  values["can_change_directory"] = can_change;
  if (!listing.copies.empty())
    values["conflict_label"] = conflict_count_label(listing.copies.size());
  return app.render("home.html", values);
}

Json lesson_row(const LessonSummary& row) {
  Json item = object_with_room(9);
  item["slug"] = row.slug;
  item["title"] = row.title;
  item["sequence"] = row.sequence;
  item["lesson_number"] = row.lesson_number;
  if (row.subject) item["subject"] = *row.subject;
  if (row.subdomain) item["subdomain"] = *row.subdomain;
  item["valid"] = row.valid;
  item["href"] = "/lesson/" + http::percent_encode(row.slug);
  item["file_name"] = row.slug + ".yaml";
  if (row.conflict) item["has_conflict"] = true;
  return item;
}

}  // namespace velumo::web
