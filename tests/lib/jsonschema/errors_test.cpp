// What a teacher reads when a document fails: the path of each error and its French text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/jsonschema/jsonschema.h"

namespace {

using jsonschema::Error;
using jsonschema::Json;
using jsonschema::PathElement;
using jsonschema::Schema;
using Path = std::vector<PathElement>;

// Renders a path as the report shows it: a / before each step, keys in double quotes and positions
// bare. For example, {1, "1"} prints /1/"1", and the empty root path prints (racine).
std::string show(const Path& path) {
  std::string out;
  for (const auto& p : path) {
    out += "/";
    if (const auto* key = std::get_if<std::string>(&p)) {
      out += "\"" + *key + "\"";
    } else {
      out += std::to_string(std::get<std::size_t>(p));
    }
  }
  return out.empty() ? "(racine)" : out;
}

// One line per error, path then message, in the order validate returns them, so comparisons also
// check that order.
std::vector<std::string> show(const std::vector<Error>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(show(e.instance_path) + " " + e.message);
  return out;
}

// A cut-down lesson: enough structure to show paths through mappings and lists.
const char* const kLessonSchema = R"({
  "type": "object",
  "required": ["general", "activities"],
  "properties": {
    "version": {"type": "integer", "minimum": 1},
    "general": {
      "type": "object",
      "required": ["title"],
      "properties": {
        "title": {"$ref": "#/$defs/text"},
        "planning_year": {"type": ["string", "integer"]},
        "planning_day": {"enum": ["", "monday", "tuesday"]}
      },
      "additionalProperties": false
    },
    "activities": {"type": "array", "items": {"$ref": "#/$defs/activity"}}
  },
  "$defs": {
    "text": {"type": "string"},
    "activity": {
      "type": "object",
      "required": ["title", "procedure"],
      "properties": {"title": {"$ref": "#/$defs/text"}, "procedure": {"$ref": "#/$defs/text"}}
    }
  }
})";

// A named instance and the lines expected for it; an empty list means the instance is valid.
struct Case {
  const char* name;
  const char* instance;
  std::vector<std::string> expected;
};

TEST(Errors, LessonDocumentsReportEveryErrorWhereItIs) {
  // One schema serves every case below.
  const Schema schema(Json::parse(kLessonSchema));
  // Errors are collected, not stopped at the first: missing sections give two lines, and
  // activities/0 reports its missing procedure before its wrong title. A null document gets the
  // same message as a list, and a misspelled key is reported as a field not allowed. Errors
  // reached through $ref carry the instance path, not a $defs location.
  const Case cases[] = {
      {"valid", R"({"general": {"title": ""}, "activities": []})", {}},
      {"not a mapping", R"([1, 2])", {"(racine) doit être un ensemble de champs"}},
      {"empty document (YAML null)", "null", {"(racine) doit être un ensemble de champs"}},
      {"missing sections",
       R"({})",
       {"(racine) champ obligatoire manquant : general",
        "(racine) champ obligatoire manquant : activities"}},
      {"missing title and a wrong activity field",
       R"({"general": {}, "activities": [
            {"title": "a", "procedure": "b"}, {"title": "c", "procedure": 4}]})",
       {R"(/"general" champ obligatoire manquant : title)",
        R"(/"activities"/1/"procedure" doit être un texte)"}},
      {"several faults in one activity",
       R"({"general": {"title": 1}, "activities": [{"title": []}]})",
       {R"(/"general"/"title" doit être un texte)",
        R"(/"activities"/0 champ obligatoire manquant : procedure)",
        R"(/"activities"/0/"title" doit être un texte)"}},
      {"field not allowed",
       R"({"general": {"title": "", "titel": ""}, "activities": []})",
       {R"(/"general" champ non autorisé : titel)"}},
      {"text or whole number",
       R"({"general": {"title": "", "planning_year": 2026.5}, "activities": []})",
       {R"(/"general"/"planning_year" doit être un texte ou un nombre entier)"}},
      {"value outside the list",
       R"({"general": {"title": "", "planning_day": "sunday"}, "activities": []})",
       {R"(/"general"/"planning_day" valeur non autorisée)"}},
      {"bounds",
       R"({"version": 0, "general": {"title": ""}, "activities": {}})",
       {R"(/"version" doit être supérieur ou égal à 1)", R"(/"activities" doit être une liste)"}},
  };
  // validate and is_valid must agree: there are no errors exactly when the instance is valid.
  for (const auto& c : cases) {
    EXPECT_EQ(show(schema.validate(Json::parse(c.instance))), c.expected) << c.name;
    EXPECT_EQ(schema.is_valid(Json::parse(c.instance)), c.expected.empty()) << c.name;
  }
}

// Unlike Case, each row carries its own schema text.
struct KeywordCase {
  const char* schema;
  const char* instance;
  std::vector<std::string> expected;
};

TEST(Errors, EachKeywordHasAShortFrenchDescription) {
  // The texts fix wording rules: decimals use a comma (2,5 and 0,5), and a count of 1 is singular
  // while larger counts are plural. minLength 1 gets its own phrase. A type list folds integer
  // into number. uniqueItems treats 1 and 1.0 as equal, and items false reports each extra element
  // at its own index. When if fails, else alone explains 1.5.
  const KeywordCase cases[] = {
      {R"({"type": "boolean"})", "1", {"(racine) doit être un booléen (vrai ou faux)"}},
      {R"({"type": ["null", "array", "number", "integer"]})",
       R"("x")",
       {"(racine) doit être un nombre, une liste ou vide"}},
      {R"({"const": "a"})", R"("b")", {"(racine) valeur non autorisée"}},
      {R"({"minLength": 1})", R"("")", {"(racine) ne doit pas être vide"}},
      {R"({"minLength": 3})", R"("ab")", {"(racine) doit contenir au moins 3 caractères"}},
      {R"({"maxLength": 1})", R"("ab")", {"(racine) doit contenir au plus 1 caractère"}},
      {R"({"pattern": "^[0-9]+$"})", R"("12a")", {"(racine) ne respecte pas la forme attendue"}},
      {R"({"exclusiveMaximum": 2.5})", "2.5", {"(racine) doit être strictement inférieur à 2,5"}},
      {R"({"exclusiveMinimum": 0})", "0", {"(racine) doit être strictement supérieur à 0"}},
      {R"({"maximum": 10})", "11", {"(racine) doit être inférieur ou égal à 10"}},
      {R"({"multipleOf": 0.5})", "1.2", {"(racine) doit être un multiple de 0,5"}},
      {R"({"minItems": 2})", "[1]", {"(racine) doit contenir au moins 2 éléments"}},
      {R"({"maxItems": 1})", "[1, 2]", {"(racine) doit contenir au plus 1 élément"}},
      {R"({"uniqueItems": true})",
       "[1, 2, 1.0]",
       {"(racine) éléments identiques aux positions 0 et 2"}},
      {R"({"prefixItems": [true], "items": false})",
       "[1, 2, 3]",
       {"/1 élément non autorisé", "/2 élément non autorisé"}},
      {R"({"contains": {"type": "string"}})",
       "[1]",
       {"(racine) doit contenir au moins un élément de la forme attendue"}},
      {R"({"contains": {"type": "string"}, "maxContains": 1})",
       R"(["a", "b"])",
       {"(racine) doit contenir au plus 1 élément de la forme attendue"}},
      {R"({"minProperties": 1})", "{}", {"(racine) doit contenir au moins 1 champ"}},
      {R"({"dependentRequired": {"planning_day": ["planning_period"]}})",
       R"({"planning_day": "monday"})",
       {"(racine) champ obligatoire manquant : planning_period (exigé avec planning_day)"}},
      {R"({"propertyNames": {"maxLength": 3}})",
       R"({"abc": 1, "abcd": 2})",
       {"(racine) nom de champ non autorisé : abcd"}},
      {R"({"properties": {"a": false}, "patternProperties": {"^x": false}})",
       R"({"a": 1, "xy": 2, "b": 3})",
       {"(racine) champ non autorisé : a", "(racine) champ non autorisé : xy"}},
      {R"({"unevaluatedProperties": false, "properties": {"a": true}})",
       R"({"a": 1, "b": 2})",
       {"(racine) champ non autorisé : b"}},
      {R"({"not": {"type": "string"}})", R"("x")", {"(racine) valeur non autorisée"}},
      {R"({"oneOf": [{"type": "integer"}, {"minimum": 0}]})",
       "1",
       {"(racine) correspond à plusieurs formes alors qu’une seule est permise"}},
      {R"({"if": {"type": "string"}, "then": {"minLength": 2}, "else": {"type": "integer"}})",
       "1.5",
       {"(racine) doit être un nombre entier"}},
      {R"({"if": {"type": "string"}, "then": {"minLength": 2}})",
       R"("a")",
       {"(racine) doit contenir au moins 2 caractères"}},
      {"false", "{}", {"(racine) valeur non autorisée"}},
      {R"({"additionalProperties": {"type": "string"}})",
       R"({"0": 5})",
       {R"(/"0" doit être un texte)"}},  // a key that looks like a position stays a key
  };
  for (const auto& c : cases) {
    // A fresh Schema is built per row from its own text.
    const Schema schema(Json::parse(c.schema));
    EXPECT_EQ(show(schema.validate(Json::parse(c.instance))), c.expected)
        << c.schema << " with " << c.instance;
  }
}

TEST(Errors, AlternativesAreExplainedByTheOneThatFitsTheType) {
  // planning_period: a text of digits or a whole number from 1.
  const Schema schema(Json::parse(R"({"anyOf": [
      {"type": "string", "pattern": "^[0-9]*$"},
      {"type": "integer", "minimum": 1}]})"));
  // 0 is an integer, so the integer branch explains it with its minimum. "3e" is a string, so the
  // pattern message applies. true fits neither type and gets the joined type message. The last two
  // are valid.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"0", {"(racine) doit être supérieur ou égal à 1"}},
      {R"("3e")", {"(racine) ne respecte pas la forme attendue"}},
      {"true", {"(racine) doit être un texte ou un nombre entier"}},
      {R"("12")", {}},
      {"2", {}},
  };
  for (const auto& [instance, expected] : cases) {
    EXPECT_EQ(show(schema.validate(Json::parse(instance))), expected) << instance;
  }
  // When two alternatives accept the type, neither explanation is privileged.
  const Schema ambiguous(Json::parse(
      R"({"oneOf": [{"type": "string", "maxLength": 1}, {"type": "string", "pattern": "^a"}]})"));
  // Both branches accept a string, so neither branch's error is chosen and the generic no-match
  // message appears.
  EXPECT_EQ(show(ambiguous.validate(Json("bc"))),
            std::vector<std::string>{"(racine) ne correspond à aucune des formes permises"});
}

TEST(Errors, PathsKeepKeysAndPositionsApart) {
  // The item schema checks a key named "1". The first item lacks that key and passes; the second
  // holds a number there.
  const Schema schema(Json::parse(R"({"items": {"properties": {"1": {"type": "string"}}}})"));
  const auto errors = schema.validate(Json::parse(R"([{}, {"1": 2}])"));
  ASSERT_EQ(errors.size(), 1u);
  // The path is position 1 as a size_t, then key "1" as a string, so steps that print alike stay
  // distinct.
  EXPECT_EQ(errors[0].instance_path, (Path{std::size_t{1}, std::string("1")}));
}

}  // namespace
