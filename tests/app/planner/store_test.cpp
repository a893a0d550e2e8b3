// Reading lessons from a real lessons folder, and the planner context built on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/lessons/lesson.h"
#include "app/lessons/lesson_store.h"
#include "app/planner/planner_context.h"
#include "tests/support/lessons.h"
#include "tests/support/temp_dir.h"

namespace velumo::planner {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Each test gets a temporary root with an empty lessons folder; the schema comes from the source
// tree, and the test is skipped without it.
class LessonFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = fs::path(VELUMO_SOURCE_DIR) / "schema" / "lesson.schema.json";
    if (!fs::exists(schema_)) GTEST_SKIP() << "no lesson schema at " << schema_;
    root_ = temp_.path();
    fs::create_directories(root_ / "lessons");
  }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(root_ / "lessons" / name, std::ios::binary) << bytes;
  }
  void write_lesson(const std::string& slug, const Json& general_fields) {
    // Uses the store's own dump, so the file is in the format the store reads.
    write(slug + ".yaml", lessons::LessonStore::dump(support::lesson(general_fields)));
  }

  fs::path schema_;
  const velumo::support::TempDir temp_{"velumo-planner-"};
  fs::path root_;
};

TEST_F(LessonFolderTest, UnreadableLessonsBecomeWarnings) {
  write_lesson("intro", {{"title", "Introduction"},
                         {"sequence", "Séquence 1"},
                         {"lesson_number", "1"},
                         {"week_number", "3"}});
  write_lesson("suite", {{"title", "Suite"}, {"sequence", "Séquence 1"}, {"lesson_number", "2"}});
  // These three files are an empty lesson, broken YAML and a title of the wrong type; each must
  // become a warning, not a record.
  write("Essai.yaml", lessons::LessonStore::dump(lessons::EMPTY_LESSON));
  write("cassee.yaml", "general: [unclosed\n");
  write("incomplete.yaml", "version: 1\ngeneral:\n  title: 3\n");

  lessons::LessonStore store(root_ / "lessons", schema_);
  const LessonRecords got = records_from_store(store);

  // Expectations follow store.list(), so warnings and records are checked in the store's own
  // listing order.
  std::vector<std::string> want_slugs, want_warnings;
  for (const lessons::LessonSummary& row : store.list()) {
    if (row.slug == "intro" || row.slug == "suite") {
      want_slugs.push_back(row.slug);
    } else {
      want_warnings.push_back("Fiche illisible : " + row.slug);
    }
  }
  ASSERT_EQ(want_warnings.size(), 3u);
  EXPECT_EQ(got.warnings, want_warnings);
  std::vector<std::string> slugs;
  for (const LessonRecord& r : got.records) slugs.push_back(r.slug);
  EXPECT_EQ(slugs, want_slugs);
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(got.records[0].general["title"], "Introduction");
  // The week stays the string "3" as read.
  EXPECT_EQ(got.records[0].general["week_number"], "3");
}

TEST_F(LessonFolderTest, ContextFromTheDataRoot) {
  std::ofstream(root_ / "semainier.json")
      << R"({"morning": 3, "afternoon": 1, "wednesday_afternoon": true, "canton": "fr"})";
  write_lesson("rentree", {{"title", "Rentrée"},
                           {"sequence", "Séquence 1"},
                           {"lesson_number", "1"},
                           {"week_number", "1"},
                           {"planning_day", "thursday"},
                           {"planning_period", "2"}});
  write_lesson("lundi", {{"title", "Lundi"},
                         {"sequence", "Séquence 2"},
                         {"lesson_number", "1"},
                         {"week_number", "1"},
                         {"planning_day", "monday"},
                         {"planning_period", "1"}});
  write("Essai.yaml", "general: {}\n");

  lessons::LessonStore store(root_ / "lessons", schema_);
  // The settings file selects Fribourg, and on 2026-08-20 in year 2026 the current week is 1.
  const PlannerContext ctx = planner_context(arguments_from_query({{"year", "2026"}}), root_, store,
                                             *calendar::parse_iso_date("2026-08-20"));
  EXPECT_EQ(ctx.canton, "fr");
  EXPECT_EQ(ctx.week, 1);
  EXPECT_EQ(ctx.settings, (PlannerSettings{3, 1, true, "fr"}));
  // 5 days × (3 morning + 1 afternoon) periods, with Wednesday afternoon on, gives 20 cells.
  EXPECT_EQ(ctx.cells.size(), 20u);
  EXPECT_EQ(find_cell(ctx.cells, "thursday", 2)->placements.at(0).slug, "rentree");
  // lundi sits on Monday of week 1, before Fribourg's Thursday start, so it is left unplaced.
  ASSERT_EQ(ctx.unplaced.size(), 1u);
  EXPECT_EQ(ctx.unplaced[0].slug, "lundi");
  EXPECT_EQ(ctx.unplaced[0].reason, "Avant la rentrée");
  // "general: {}" lacks required fields and is the only warning.
  EXPECT_EQ(ctx.warnings, std::vector<std::string>{"Fiche illisible : Essai"});
}

}  // namespace
}  // namespace velumo::planner
