/*
 * Answers the search box: the q parameter is made valid UTF-8, parsed into terms, and run over a
 * fresh lesson listing. Each hit is then turned into JSON with its snippets and their mark ranges.
 */
#include "app/web/search_api.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/search/search.h"
#include "app/web/create_app.h"
#include "app/web/store.h"
#include "lib/text/text.h"

namespace velumo::web {

using Json = nlohmann::ordered_json;

http::Response search_lessons(WebApp& app, const http::Request& request) {
  // A query is bytes once percent-decoded; the reply echoes it, and JSON holds only UTF-8.
  const std::string query =
      text::with_replacement_characters(request.query_value("q").value_or(""));
  const std::vector<search::Term> terms = search::parse_query(query);

  Json results = Json::array();
  std::size_t total = 0;
  // A query that yields no terms reads no lesson at all and replies with total 0 and an empty
  // results list.
  if (!terms.empty()) {
    const std::vector<lessons::LessonSummary> rows = store(app).list(&search::derivation());
    const search::Results found = search::search(terms, rows);
    total = found.total;
    for (const search::Hit& hit : found.hits) {
      // hit.row indexes into rows, so rows must stay alive and unchanged for the whole loop.
      const lessons::LessonSummary& row = rows[hit.row];
      Json snippets = Json::array();
      for (const search::Snippet& snippet : hit.snippets) {
        Json marks = Json::array();
        // Each mark pair becomes a two-element JSON array [start, end].
        for (const auto& [start, end] : snippet.marks) marks.push_back({start, end});
        snippets.push_back(
            {{"where", snippet.where}, {"text", snippet.text}, {"marks", std::move(marks)}});
      }
      // A lesson with no subject is sent with the empty text, never with null.
      results.push_back({{"slug", row.slug},
                         {"title", row.title},
                         {"sequence", row.sequence},
                         {"subject", row.subject.value_or(std::string())},
                         {"snippets", std::move(snippets)}});
    }
  }
  Json reply = Json::object();
  reply["query"] = query;
  reply["total"] = total;
  reply["results"] = std::move(results);
  return http::json_response(reply);
}

}  // namespace velumo::web
