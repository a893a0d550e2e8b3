#pragma once
// The home page: every lesson of the data folder, grouped by subject domain and sequence.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/lessons/lesson_store.h"
#include "app/web/routes.h"

namespace velumo::web {

// One sequence block of the home page. A lesson without a sequence, and every file that does
// not read, is a block of its own named by its row's title.
struct SequenceGroup {
  std::string name;
  std::string subject;
  std::vector<lessons::LessonSummary> lessons;  // in list order; never empty
};

// One domain block: "languages", "maths", "world" or "other" with its French name.
struct DomainGroup {
  std::string key;
  std::string name;
  std::vector<SequenceGroup> sequences;  // sorted by case-folded name; never empty
};

// Groups the lesson list (in list order) for the home page: one block per domain that has
// lessons, in the order languages, maths, world, other; within a domain, one block per
// (subject, sequence name, slug of a lone lesson), sorted stably by case-folded name. Subjects
// are compared exactly. Never fails.
std::vector<DomainGroup> sequence_groups(const std::vector<lessons::LessonSummary>& lessons);

// A lesson of the list as the pages show it: slug, title, sequence, number, subject and
// subdomain when known, validity, its editor's address and its file name.
nlohmann::ordered_json lesson_row(const lessons::LessonSummary& row);

// GET "/": "home.html" with `groups`, `sequence_count`, `trash_label` ("Leçons supprimées
// (N)", empty when nothing is deleted), `data_directory` and
// `can_change_directory`. Changes nothing on disk.
http::Response index(WebApp& app, const http::Request& request);

}  // namespace velumo::web
