/*
 * Tests for planner settings. validate_settings turns parsed JSON into PlannerSettings or throws
 * InvalidInput with a French message. read_settings loads semainier.json from a data root and
 * returns DEFAULT_SETTINGS whenever the file is absent or refused, and settings_file_text writes
 * the file's layout. ReadSettingsTest gives each test its own temporary root through TempDir.
 */
#include "app/planner/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/common/errors.h"
#include "tests/support/temp_dir.h"

namespace velumo::planner {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Returns the refusal message, or "<accepted>", so refusals and unexpected acceptances compare as
// plain strings in one table.
std::string refusal(const Json& value) {
  try {
    validate_settings(value);
  } catch (const InvalidInput& e) {
    return e.what();
  }
  return "<accepted>";
}

// Shared by every bad morning or afternoon: wrong type, 4.0 or 4e0, a string, 11, -1, a missing
// key, or a value past signed range.
const std::string kPeriods = "Indiquez entre 0 et 10 périodes par demi-journée.";

// The table fixes the order of checks: a non-object, then periods, then the zero total, then
// wednesday_afternoon, then canton. {"morning": 11} alone shows the first failure wins, and the
// zero total with "ge" shows the total is checked before the canton. Only lowercase "vd" or "fr"
// passes.
TEST(ValidateSettingsTest, Refusals) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "Réglages invalides."},
      {"4", "Réglages invalides."},
      {R"("vd")", "Réglages invalides."},
      {"[]", "Réglages invalides."},
      {R"({"morning": true, "afternoon": 2, "wednesday_afternoon": false})", kPeriods},
      {R"({"morning": 4.0, "afternoon": 2, "wednesday_afternoon": false})", kPeriods},
      {R"({"morning": 4e0, "afternoon": 2, "wednesday_afternoon": false})", kPeriods},
      {R"({"morning": "4", "afternoon": 2, "wednesday_afternoon": false})", kPeriods},
      {R"({"morning": 11, "afternoon": 2, "wednesday_afternoon": false})", kPeriods},
      {R"({"morning": -1, "afternoon": 2, "wednesday_afternoon": false})", kPeriods},
      {R"({"morning": 4, "wednesday_afternoon": false})", kPeriods},
      {R"({"morning": 4, "afternoon": 18446744073709551615, "wednesday_afternoon": false})",
       kPeriods},
      {R"({"morning": 11})", kPeriods},  // the first failing test decides
      {R"({"morning": 0, "afternoon": 0, "wednesday_afternoon": false})",
       "Prévoyez au moins une période dans la journée."},
      {R"({"morning": 0, "afternoon": 0, "canton": "ge"})",
       "Prévoyez au moins une période dans la journée."},
      {R"({"morning": 4, "afternoon": 2})", "Réglage du mercredi invalide."},
      {R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": "false"})",
       "Réglage du mercredi invalide."},
      {R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": 0})",
       "Réglage du mercredi invalide."},
      {R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false, "canton": null})",
       "Canton invalide."},
      {R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false, "canton": "ge"})",
       "Canton invalide."},
      {R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false, "canton": "VD"})",
       "Canton invalide."},
      {R"({"morning": 4, "afternoon": 2, "wednesday_afternoon": false, "canton": ["vd"]})",
       "Canton invalide."},
  };
  for (const auto& [text, message] : cases) {
    // The streamed text names the failing input.
    EXPECT_EQ(refusal(Json::parse(text)), message) << text;
  }
}

// Unknown keys such as theme are ignored, key order does not matter, a missing canton becomes
// "vd", and 0 or 10 periods pass as long as the day has one.
TEST(ValidateSettingsTest, Acceptances) {
  EXPECT_EQ(validate_settings(Json::parse(
                R"({"theme": "dark", "canton": "fr", "wednesday_afternoon": true,
                    "afternoon": 3, "morning": 5})")),
            (PlannerSettings{5, 3, true, "fr"}));
  EXPECT_EQ(validate_settings(
                Json::parse(R"({"morning": 0, "afternoon": 10, "wednesday_afternoon": false})")),
            (PlannerSettings{0, 10, false, "vd"}));
  EXPECT_EQ(validate_settings(
                Json::parse(R"({"morning": 10, "afternoon": 0, "wednesday_afternoon": false})")),
            (PlannerSettings{10, 0, false, "vd"}));
}

// write replaces semainier.json in the test's fresh temporary root with the exact bytes given.
class ReadSettingsTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    std::ofstream(root_ / "semainier.json", std::ios::binary) << bytes;
  }
  // temp_ is declared before root_, so it is built first and root_ can read its path.
  const velumo::support::TempDir temp_{"velumo-settings-"};
  const fs::path root_ = temp_.path();
};

// A missing file, a missing folder, broken JSON, a non-object, empty text, a float period and a
// canton holding a raw byte all yield the defaults instead of an error.
TEST_F(ReadSettingsTest, FallsBackToDefaults) {
  EXPECT_EQ(read_settings(root_), DEFAULT_SETTINGS);  // no file
  EXPECT_EQ(read_settings(root_ / "missing-folder"), DEFAULT_SETTINGS);
  for (const std::string bytes :
       {"{not json", "[]", "", R"({"morning": 4.0, "afternoon": 2, "wednesday_afternoon": false})",
        "{\"morning\": 5, \"afternoon\": 3, \"wednesday_afternoon\": true, \"canton\": "
        "\"f\xff\"}"}) {
    write(bytes);
    EXPECT_EQ(read_settings(root_), DEFAULT_SETTINGS) << bytes;
  }
  EXPECT_EQ(DEFAULT_SETTINGS, (PlannerSettings{4, 2, false, "vd"}));
}

// read_settings must not rewrite the file: the bytes, extra key included, are read back unchanged.
TEST_F(ReadSettingsTest, ReadsAnyValidLayoutAndLeavesTheFileAlone) {
  const std::string bytes =
      R"({"canton":"fr","wednesday_afternoon":true,"morning":5,"afternoon":3,"x":1})";
  write(bytes);
  EXPECT_EQ(read_settings(root_), (PlannerSettings{5, 3, true, "fr"}));
  std::ifstream in(root_ / "semainier.json", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

TEST_F(ReadSettingsTest, AFolderInPlaceOfTheFileGivesDefaults) {
  fs::create_directory(root_ / "semainier.json");
  EXPECT_EQ(read_settings(root_), DEFAULT_SETTINGS);
}

// Two-space indent, fixed key order, no trailing newline; parsing the text back through
// validate_settings returns the same settings.
TEST(SettingsFileTextTest, LayoutAndRoundTrip) {
  EXPECT_EQ(settings_file_text(DEFAULT_SETTINGS),
            "{\n  \"morning\": 4,\n  \"afternoon\": 2,\n  \"wednesday_afternoon\": false,\n"
            "  \"canton\": \"vd\"\n}");
  const PlannerSettings s{10, 0, true, "fr"};
  EXPECT_EQ(validate_settings(Json::parse(settings_file_text(s))), s);
}

// day_index accepts only lowercase English keys, not French names like "Lundi".
TEST(DaysTest, KeysNamesAndIndexes) {
  ASSERT_EQ(DAYS.size(), 5u);
  EXPECT_EQ(DAYS[0].key, "monday");
  EXPECT_EQ(DAYS[4].name, "Vendredi");
  EXPECT_EQ(day_index("wednesday"), 2);
  EXPECT_EQ(day_index("Lundi"), std::nullopt);
  EXPECT_EQ(day_index("saturday"), std::nullopt);
  EXPECT_EQ(day_index(""), std::nullopt);
}

}  // namespace
}  // namespace velumo::planner
