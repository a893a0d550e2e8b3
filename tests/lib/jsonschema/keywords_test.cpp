// Behaviour that the official suite leaves open or that our documents depend on: numbers in
// their three representations, binary values (YAML timestamps), Unicode strings, broken
// schemas, recursion limits and sharing one compiled schema between threads.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "lib/jsonschema/jsonschema.h"

namespace {

using jsonschema::Json;
using jsonschema::Schema;
using jsonschema::SchemaError;

// One table row: the schema as JSON text, the instance as an already built value, and the verdict
// both validation paths must give.
struct Case {
  const char* schema;
  Json instance;
  bool valid;
};

// Runs every case through both entry points, `is_valid` for a yes or no and `validate` for the
// error list, where an empty list means valid. If a keyword is handled differently in the two
// paths, only one of the two expectations fails, and the "(collecting)" tag shows which.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The schema is compiled anew for each case. A schema that fails to compile throws out of this
    // loop, so every schema in these tables must be well formed.
    const Schema schema(Json::parse(c.schema));
    EXPECT_EQ(schema.is_valid(c.instance), c.valid) << c.schema << " with " << c.instance.dump();
    EXPECT_EQ(schema.validate(c.instance).empty(), c.valid)
        << c.schema << " with " << c.instance.dump() << " (collecting)";
  }
}

TEST(Numbers, ValueCountsNotRepresentation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Worked examples. 9007199254740993 rounds to 9007199254740992 as a double, so only an exact
  // comparison makes `maximum` 9007199254740992 fail. 18446744073709551615 (2^64-1) is odd and
  // ends in 5: it is a multiple of 5 but not of 2, and as an integer it is a multiple of 0.25.
  // -2^63 is a multiple of 2 but not of 3. 0.0075 is 75 steps of 0.0001 even though the double
  // quotient need not come out whole.
  check({
      {R"({"type": "integer"})", Json(1.0), true},
      {R"({"type": "integer"})", Json(-0.0), true},
      {R"({"type": "integer"})", Json(1.5), false},
      {R"({"type": "integer"})", Json(inf), false},
      {R"({"type": "integer"})", Json(nan), false},
      {R"({"type": "number"})", Json(std::uint64_t{18446744073709551615u}), true},
      {R"({"type": "number"})", Json(true), false},
      {R"({"uniqueItems": true})", Json::parse("[1, 1.0]"), false},
      {R"({"uniqueItems": true})", Json::parse(R"([{"a": 1, "b": 2}, {"b": 2.0, "a": 1}])"), false},
      {R"({"uniqueItems": true})", Json::parse("[1, true, \"1\", [1], {\"1\": 1}]"), true},
      {R"({"uniqueItems": true})", Json::parse("[0, false, null, \"\"]"), true},
      {R"({"enum": [1]})", Json(1.0), true},
      {R"({"const": false})", Json(0), false},
      // Beyond 2^53 a double cannot tell these apart; the comparison must stay exact.
      {R"({"maximum": 9007199254740992})", Json(std::uint64_t{9007199254740993u}), false},
      {R"({"minimum": 9007199254740993})", Json(9007199254740992.0), false},
      {R"({"minimum": -1})", Json(std::uint64_t{18446744073709551615u}), true},
      {R"({"maximum": -1})", Json(std::uint64_t{18446744073709551615u}), false},
      {R"({"exclusiveMinimum": -9223372036854775808})",
       Json(std::int64_t{-9223372036854775807 - 1}), false},
      {R"({"minimum": 0})", Json(nan), false},
      {R"({"maximum": 0})", Json(nan), false},
      {R"({"maximum": 1e308})", Json(inf), false},
      {R"({"multipleOf": 0.0001})", Json(0.0075), true},
      {R"({"multipleOf": 0.0001})", Json(0.00751), false},
      {R"({"multipleOf": 0.01})", Json(19.99), true},
      {R"({"multipleOf": 0.1})", Json(0.3), true},
      {R"({"multipleOf": 5})", Json(std::uint64_t{18446744073709551615u}), true},
      {R"({"multipleOf": 2})", Json(std::uint64_t{18446744073709551615u}), false},
      {R"({"multipleOf": 3})", Json(std::int64_t{-9223372036854775807 - 1}), false},
      {R"({"multipleOf": 2})", Json(std::int64_t{-9223372036854775807 - 1}), true},
      {R"({"multipleOf": 2})", Json(4.0), true},
      {R"({"multipleOf": 0.5})", Json(inf), false},
      // Quotients beyond the doubles: the remainder decides.
      {R"({"multipleOf": 0.5})", Json(1e308), true},
      {R"({"multipleOf": 0.5})", Json(-1e308), true},
      {R"({"multipleOf": 0.5})", Json(1.7976931348623157e308), true},
      {R"({"multipleOf": 0.123456789})", Json(1e308), false},
      {R"({"multipleOf": 1e-300})", Json(1e300), false},
      {R"({"multipleOf": 0.25})", Json(std::uint64_t{18446744073709551615u}), true},
  });
}

// Binary values fail every `type`, are skipped by the string, number and array keywords, and match
// `enum`, `const` or `uniqueItems` only against a binary with the same bytes.
TEST(Binary, MatchesNoTypeAndEqualsOnlyItself) {
  // The YAML reader keeps timestamps as binary values so that they never pass for texts.
  const Json stamp = Json::binary({'2', '0', '2', '6'});
  // `other` differs from `stamp` in its last byte only, so the checks below must compare contents
  // and not just the kind of value.
  const Json other = Json::binary({'2', '0', '2', '7'});
  for (const char* type : {"string", "number", "integer", "object", "array", "boolean", "null"}) {
    const Schema schema(Json{{"type", type}});
    EXPECT_FALSE(schema.is_valid(stamp)) << type;
    // Exactly one error is expected for each type name: the `type` keyword reports the mismatch
    // and nothing else fires.
    ASSERT_EQ(schema.validate(stamp).size(), 1u) << type;
  }
  // The string "2026" and the number 2026 do not equal the binary spelled with the same
  // characters. The row with the minimum keywords passes because none of those keywords applies to
  // binary.
  check({
      {R"({"enum": ["2026", 2026, null]})", stamp, false},
      {R"({"const": "2026"})", stamp, false},
      {R"({"minLength": 10, "minimum": 5000, "minItems": 9})", stamp, true},
      {R"({"not": {}})", stamp, false},
      {R"({})", stamp, true},
  });
  const Schema unique(Json::parse(R"({"uniqueItems": true})"));
  // Two binaries with identical bytes count as duplicates, while `stamp`, `other` and the text
  // "2026" are three distinct items.
  EXPECT_FALSE(unique.is_valid(Json::array({stamp, stamp})));
  EXPECT_TRUE(unique.is_valid(Json::array({stamp, other, "2026"})));
  // JSON text cannot hold a binary, so the `enum` list is parsed empty and the value is pushed in
  // before the schema is compiled.
  Json listed = Json::parse(R"({"enum": []})");
  listed["enum"].push_back(stamp);
  EXPECT_TRUE(Schema(listed).is_valid(stamp));
  EXPECT_FALSE(Schema(listed).is_valid(other));
}

TEST(Strings, LengthsCountCodePointsAndPatternsAreUnicode) {
  // Lengths are counted in code points. For example, "élève" is 5 code points but 7 UTF-8 bytes (é
  // and è take two each), so `minLength` 5 and `maxLength` 5 both hold only when code points are
  // counted. `\d`, `\w` and `\s` match beyond ASCII, and `pattern` searches anywhere in the
  // string.
  check({
      {R"({"maxLength": 2})", Json("\xF0\x9F\x92\xA9\xF0\x9F\x92\xA9"), true},
      {R"({"maxLength": 3})", Json("éléphant"), false},
      {R"({"minLength": 5, "maxLength": 5})", Json("élève"), true},
      {R"({"pattern": "^\\d+$"})", Json("٣٤"), true},
      {R"({"pattern": "^\\w+$"})", Json("élève"), true},
      {R"({"pattern": "^\\s+$"})", Json("\u00A0"), true},
      {R"({"pattern": "ç"})", Json("leçon"), true},  // unanchored
      {R"({"patternProperties": {"^é": {"type": "integer"}}})", Json::parse(R"({"été": "x"})"),
       false},
      {R"({"format": "date"})", Json("pas une date"), true},  // formats are annotations
  });
  // Bytes that are not UTF-8 cannot be measured or matched: they fail instead of throwing.
  const Json bad = std::string("ab\xC3");
  // A length keyword and a pattern keyword must each report the encoding problem as one collected
  // error with the same fixed message.
  for (const char* schema : {R"({"minLength": 1})", R"({"pattern": "a"})"}) {
    const Schema s(Json::parse(schema));
    EXPECT_FALSE(s.is_valid(bad)) << schema;
    const auto errors = s.validate(bad);
    ASSERT_EQ(errors.size(), 1u) << schema;
    EXPECT_EQ(errors[0].message, "texte mal encodé (UTF-8 invalide)");
  }
  // A key that is not UTF-8 fails `patternProperties` even though the matching subschema is
  // `true`, which would accept any value.
  Json object;
  object[std::string("k\xFF")] = 1;
  EXPECT_FALSE(Schema(Json::parse(R"({"patternProperties": {"^k": true}})")).is_valid(object));
}

// Every entry must be refused by the constructor. The list covers a non-object root, bad `type`
// values, counts that are negative, fractional or not numbers, `multipleOf` 0, regexes that do not
// compile, malformed `required`, `enum` and `uniqueItems`, the array form of `items`, an empty
// `allOf`, references that do not resolve, `$id` with a fragment, a bad `$anchor`, a duplicate
// `$id`, and a subschema that nothing refers to.
TEST(SchemaErrors, BrokenSchemasAreRefusedWhenCompiled) {
  const char* const broken[] = {
      "5",
      R"({"type": "texte"})",
      R"({"type": []})",
      R"({"minLength": -1})",
      R"({"minLength": 1.5})",
      R"({"maxItems": "2"})",
      R"({"multipleOf": 0})",
      R"({"minimum": "1"})",
      R"({"pattern": "("})",
      R"({"patternProperties": {"[": true}})",
      R"({"required": "title"})",
      R"({"required": [1]})",
      R"({"enum": "a"})",
      R"({"uniqueItems": 1})",
      R"({"properties": {"a": 5}})",
      R"({"items": [{}]})",
      R"({"allOf": []})",
      R"({"anyOf": {}})",
      R"({"$ref": "#/$defs/missing"})",
      R"({"$ref": "#/$defs/a~2"})",
      R"({"$ref": "#/prefixItems/01", "prefixItems": [true, true]})",
      R"({"$ref": "#nowhere"})",
      R"({"$ref": "other.json"})",
      R"({"$ref": "#/$defs/a%2"})",
      R"({"$id": "http://example.com/a.json#frag"})",
      R"({"$anchor": "1bad"})",
      R"({"$id": "http://example.com/a", "$defs": {"b": {"$id": "http://example.com/a"}}})",
      R"({"$defs": {"unused": {"type": "textе"}}})",  // broken even where nothing refers to it
  };
  // The error must come from compiling the schema; no instance is ever validated here.
  for (const char* schema : broken) {
    EXPECT_THROW(Schema(Json::parse(schema)), SchemaError) << schema;
  }
}

TEST(References, PointersAnchorsAndTheBuiltInMetaSchema) {
  // Each target rejects what the bare root would accept, so a passing case proves the reference
  // was followed. `~1` stands for '/' in a pointer, percent-escaped UTF-8 names the key é, `#txt`
  // finds the `$anchor`, and "sub/x.json" resolves against the parent `$id`.
  check({
      {R"({"$defs": {"a/b": {"type": "integer"}}, "$ref": "#/$defs/a~1b"})", Json("x"), false},
      {R"({"$defs": {"é": {"type": "integer"}}, "$ref": "#/$defs/%C3%A9"})", Json("x"), false},
      {R"({"$defs": {"x": {"$anchor": "txt", "type": "string"}}, "$ref": "#txt"})", Json(1), false},
      {R"({"$id": "https://example.com/root.json",
           "$defs": {"x": {"$id": "sub/x.json", "type": "string"}},
           "$ref": "https://example.com/sub/x.json"})",
       Json("ok"), true},
  });
  // The draft 2020-12 meta-schema is built in: a schema can check other schemas offline.
  const Schema meta(Json::parse(R"({"$ref": "https://json-schema.org/draft/2020-12/schema"})"));
  EXPECT_TRUE(meta.is_valid(Json::parse(R"({"type": "object", "properties": {"a": {}}})")));
  EXPECT_FALSE(meta.is_valid(Json::parse(R"({"properties": {"a": {"type": 12}}})")));
  // The same `minLength` -1 that the compiler refuses above is here rejected as data by the
  // meta-schema.
  EXPECT_FALSE(meta.is_valid(Json::parse(R"({"minLength": -1})")));
}

TEST(Recursion, EndlessReferencesAndDeepDocumentsFailCleanly) {
  // The reference points at itself and consumes nothing from the instance, so only the depth limit
  // can end validation; it ends with one error, not a crash.
  const Schema loop(Json::parse(R"({"$defs": {"a": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})"));
  EXPECT_FALSE(loop.is_valid(Json(1)));
  const auto errors = loop.validate(Json(1));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "structure trop profondément imbriquée");

  // `items` refers back to the root once per array level. Fifty levels must pass, so the limit
  // lies above 50; 100000 levels exceed it.
  const Schema lists(Json::parse(R"({"type": "array", "items": {"$ref": "#"}})"));
  Json shallow = Json::array();
  for (int i = 0; i < 50; ++i) shallow = Json::array({shallow});
  EXPECT_TRUE(lists.is_valid(shallow));
  Json deep = Json::array();
  // Moving the previous array into the new one avoids copying the whole chain on every step, which
  // would make building it quadratic.
  for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
  EXPECT_FALSE(lists.is_valid(deep));
  // The collecting path also stops with a single error rather than one error per level.
  EXPECT_EQ(lists.validate(deep).size(), 1u);
  // nlohmann's destructor recurses too, but iteratively since 3.10: dropping `deep` is safe.
}

// Four threads run 500 rounds each against one compiled schema. Each thread counts mismatches in
// its own slot, and the results are compared with a single-threaded run made before the threads
// start.
TEST(Sharing, OneCompiledSchemaServesManyThreads) {
  Schema schema(Json::parse(R"({
    "type": "object",
    "required": ["title"],
    "properties": {"title": {"type": "string", "pattern": "\\S"},
                   "items": {"type": "array", "items": {"type": "integer"}}},
    "unevaluatedProperties": false})"));
  const Json good = Json::parse(R"({"title": "Leçon", "items": [1, 2, 3]})");
  // Three faults: a title of only white space fails `pattern` "\S", "x" fails the integer items,
  // and "extra" is not covered by `properties`, so `unevaluatedProperties` false rejects it.
  const Json bad = Json::parse(R"({"title": " ", "items": [1, "x"], "extra": true})");
  const auto expected = schema.validate(bad);
  ASSERT_EQ(expected.size(), 3u);
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (!schema.is_valid(good) || schema.is_valid(bad)) ++mismatches[t];
        const auto errors = schema.validate(bad);
        // Comparing the path of the middle error, not just the count, checks that error order
        // stays the same under concurrency; the size check before it keeps the index in range.
        if (errors.size() != expected.size() ||
            errors[1].instance_path != expected[1].instance_path) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));

  // Moving happens only after every thread has joined; the moved-to schema must still give both
  // verdicts.
  Schema moved(std::move(schema));
  EXPECT_TRUE(moved.is_valid(good));
  EXPECT_FALSE(moved.is_valid(bad));
}

}  // namespace
