// GET "/api/search" through the in-process client: the reply's shape, the query limits and
// the files that are not lessons.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/web/lesson_api_fixture.h"

namespace velumo::web::testing {
namespace {

class SearchApiTest : public AppTest {};

TEST_F(SearchApiTest, AnswersTheLessonsThatHoldEveryWordWithSnippets) {
  lessons::Lesson dice =
      lesson({{"title", "Probabilités"}, {"sequence", "Hasard"}, {"subject", "Mathématiques"}});
  dice["activities"] = {{{"title", ""},
                         {"duration", ""},
                         {"procedure", "Lancer les dés\ndeux fois."},
                         {"resources", ""},
                         {"exercises", ""}}};
  put("probabilites.yaml", dice);
  put("autre.yaml", lesson({{"title", "Les dés à jouer"}, {"subject", "Français"}}));
  // Malformed YAML is passed over by the search: total stays 2 and no error is returned.
  put_bytes("casse.yaml", "general: [dés\n");

  // The query is percent-encoded UTF-8 in capitals; the reply echoes it decoded, and it still
  // matches the lower-case dés in both lessons.
  const http::Response response = client_->get("/api/search?q=D%C3%89S");
  ASSERT_EQ(response.status, 200);
  // Marks are code point offsets with an exclusive end: in "Les dés à jouer" the word starts after
  // 4 characters and spans 3, giving [4, 7] although é takes two bytes. The newline in the
  // procedure comes back as a space, and a lesson with no sequence shows Sans séquence.
  EXPECT_EQ(response.json(), Json::parse(R"({
    "query": "DÉS", "total": 2, "results": [
      {"slug": "autre", "title": "Les dés à jouer", "sequence": "Sans séquence",
       "subject": "Français",
       "snippets": [{"where": "Informations générales · Titre de la leçon",
                     "text": "Les dés à jouer", "marks": [[4, 7]]}]},
      {"slug": "probabilites", "title": "Probabilités", "sequence": "Hasard",
       "subject": "Mathématiques",
       "snippets": [{"where": "Activité 1 · Déroulement", "text": "Lancer les dés deux fois.",
                     "marks": [[11, 14]]}]}]})"));
}

TEST_F(SearchApiTest, AnswersNothingFoundAndRefusesLongQueries) {
  put("une.yaml", lesson({{"title", "Une leçon"}}));
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // 501 characters, one past the 500 the server accepts.
  const std::string long_query(501, 'a');
  // A missing q is an empty query with no results, and %FF, which is not valid UTF-8, comes back
  // as the replacement character.
  const std::vector<Case> cases = {
      {"/api/search?q=girafe", 200, R"({"query":"girafe","total":0,"results":[]})"},
      {"/api/search", 200, R"({"query":"","total":0,"results":[]})"},
      {"/api/search?q=%FF", 200, R"({"query":"�","total":0,"results":[]})"},
      {"/api/search?q=" + std::string(500, 'a'), 200,
       R"({"query":")" + std::string(500, 'a') + R"(","total":0,"results":[]})"},
      {"/api/search?q=" + long_query, 400,
       R"({"error":"La recherche est trop longue : 500 caractères au plus."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const http::Response response = client_->get(c.target);
    EXPECT_EQ(response.status, c.status);
    // The raw body is compared, so key order and spacing are checked as well.
    EXPECT_EQ(response.body, c.body);
  }
}

}  // namespace
}  // namespace velumo::web::testing
