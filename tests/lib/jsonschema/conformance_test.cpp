// Runs the official JSON Schema test suite for draft 2020-12 (the copy in
// shared/conformance beside the repository). Files that need schemas fetched from the
// network (refRemote), full $dynamicRef bookending across remote documents (dynamicRef) or
// custom vocabularies (vocabulary) are left out.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/jsonschema/jsonschema.h"

namespace {

namespace fs = std::filesystem;
using jsonschema::Json;

// VELUMO_SOURCE_DIR comes from the build, and the suite sits in a sibling folder of it. Both tests
// skip, rather than fail, when that folder is absent.
const fs::path kSuite =
    fs::path(VELUMO_SOURCE_DIR) / ".." / "shared" / "conformance" / "json-schema-2020-12";

// Names here are paths relative to kSuite, the same form the completeness test compares.
const std::set<std::string> kLeftOut = {"refRemote.json", "dynamicRef.json", "vocabulary.json"};

// Each entry becomes one parameterized test. The completeness test below checks this list against
// the folder's contents.
const std::vector<std::string> kRun = {"additionalProperties.json",
                                       "allOf.json",
                                       "anchor.json",
                                       "anyOf.json",
                                       "boolean_schema.json",
                                       "const.json",
                                       "contains.json",
                                       "content.json",
                                       "default.json",
                                       "defs.json",
                                       "dependentRequired.json",
                                       "dependentSchemas.json",
                                       "enum.json",
                                       "exclusiveMaximum.json",
                                       "exclusiveMinimum.json",
                                       "format.json",
                                       "if-then-else.json",
                                       "infinite-loop-detection.json",
                                       "items.json",
                                       "maxContains.json",
                                       "maxItems.json",
                                       "maxLength.json",
                                       "maxProperties.json",
                                       "maximum.json",
                                       "minContains.json",
                                       "minItems.json",
                                       "minLength.json",
                                       "minProperties.json",
                                       "minimum.json",
                                       "multipleOf.json",
                                       "not.json",
                                       "oneOf.json",
                                       "pattern.json",
                                       "patternProperties.json",
                                       "prefixItems.json",
                                       "properties.json",
                                       "propertyNames.json",
                                       "ref.json",
                                       "required.json",
                                       "type.json",
                                       "unevaluatedItems.json",
                                       "unevaluatedProperties.json",
                                       "uniqueItems.json"};

// Reads the whole file as bytes before parsing it.
Json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return Json::parse(buffer.str());
}

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, EveryCaseGivesTheExpectedVerdict) {
  const fs::path file = kSuite / GetParam();
  // A missing suite folder skips the test. A present suite that lacks a listed file fails instead.
  if (!fs::exists(kSuite)) GTEST_SKIP() << "test suite not found at " << kSuite;
  ASSERT_TRUE(fs::exists(file)) << file;
  // Each file is an array of groups; each group has a description, a schema, and tests holding
  // data and the expected valid flag.
  for (const Json& group : read_json(file)) {
    const std::string group_name = group["description"].get<std::string>();
    std::optional<jsonschema::Schema> schema;
    try {
      // A schema the library refuses counts as one failure and skips its group, so the remaining
      // groups still run.
      schema.emplace(group["schema"]);
    } catch (const std::exception& e) {
      ADD_FAILURE() << group_name << ": schema refused: " << e.what();
      continue;
    }
    for (const Json& test : group["tests"]) {
      const std::string name = group_name + " / " + test["description"].get<std::string>();
      const bool expected = test["valid"].get<bool>();
      // is_valid gives the verdict alone; validate, below, must agree with it on every case.
      const bool valid = schema->is_valid(test["data"]);
      EXPECT_EQ(valid, expected) << name;
      // Collecting every error must reach the same verdict, and never produce an empty list
      // for an invalid instance.
      const auto errors = schema->validate(test["data"]);
      EXPECT_EQ(errors.empty(), expected) << name << " (with error collection)";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Draft2020_12, Conformance, testing::ValuesIn(kRun),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Drops the 5-character .json and turns every character other than a
                           // letter or digit into _, since test names allow only those. For
                           // example, if-then-else.json gives if_then_else.
                           std::string name = info.param.substr(0, info.param.size() - 5);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A file added to the suite must be run or deliberately left out, never skipped unnoticed.
TEST(ConformanceSuite, EveryFileIsRunOrDeliberatelyLeftOut) {
  if (!fs::exists(kSuite)) GTEST_SKIP() << "test suite not found at " << kSuite;
  const std::set<std::string> run(kRun.begin(), kRun.end());
  // The walk is recursive, so a file in a subfolder appears as its relative path and must be
  // listed under that path.
  for (const auto& entry : fs::recursive_directory_iterator(kSuite)) {
    // Only regular .json files count; other entries are passed over.
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    const std::string name = fs::relative(entry.path(), kSuite).string();
    EXPECT_TRUE(run.count(name) || kLeftOut.count(name)) << name << " is neither run nor left out";
  }
}

}  // namespace
