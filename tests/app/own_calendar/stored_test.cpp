/*
 * Checks how school closures and added school years are saved and read back. Closures live in the
 * planner settings file beside the grid settings, and added years live in their own file. Each
 * test either writes a file by hand or goes through the store functions, then reads it back with
 * the read functions or as raw text. The tests pin three rules. Saving keeps entries that do not
 * read, and keeps members it does not know. A stored file whose shape it cannot read makes the
 * save throw and leaves the file byte for byte. Reading skips bad entries instead of failing.
 */
#include "app/own_calendar/stored.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/common/data_layout.h"
#include "app/common/errors.h"
#include "app/own_calendar/calendars.h"
#include "app/planner/settings.h"
#include "lib/files/files.h"
#include "tests/support/temp_dir.h"

namespace velumo::own_calendar {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Dereferences the parse result without a check, so callers pass only well-formed ISO dates.
calendar::Date D(const char* iso) { return *calendar::parse_iso_date(iso); }

// Goes through added_year_from_json, so this year has the same form as one read from the file;
// tests both store it and compare against it.
AddedYear fribourg_2028() {
  return added_year_from_json(Json::parse(R"({
    "canton": "fr", "year": 2028, "start": "2028-08-24", "end": "2029-07-06",
    "closures": [{"first": "2028-10-16", "last": "2028-10-27", "name": "Vacances d’automne"}]})"));
}

// Each test gets a fresh temporary data root. settings_file is the planner's settings file under
// that root, which is also where the closures are stored.
class StoredTest : public ::testing::Test {
 protected:
  support::TempDir root_;
  fs::path settings_file() const { return layout::planner_settings_file(root_.path()); }
};

TEST_F(StoredTest, SavingGridSettingsKeepsClosuresAndOtherMembers) {
  // A file written by the planner before closures existed is saved again as it was.
  const planner::PlannerSettings old{5, 3, true, "fr"};
  // Writes grid settings with no closures member, as an older planner would have.
  files::atomic_replace(settings_file(), planner::settings_file_text(old));
  EXPECT_TRUE(read_school_closures(root_.path()).empty());
  // Passing back members that hold nothing extra must give exactly the text the planner writes
  // without them.
  EXPECT_EQ(planner::settings_file_text(old, read_settings_members(root_.path())),
            planner::settings_file_text(old));

  // The school's closures join it; the grid settings stay.
  store_school_closures(root_.path(), "fr",
                        {{"fr", D("2027-05-03"), D("2027-05-03"), "Course d’école"}});
  // Storing a second canton adds to the list. The expected text below puts fr before vd, in the
  // order they were stored, one compact object per line.
  store_school_closures(root_.path(), "vd", {{"vd", D("2027-06-10"), D("2027-06-11"), "Camp"}});
  EXPECT_EQ(planner::read_settings(root_.path()), old);
  EXPECT_EQ(files::read_file(settings_file()),
            "{\n  \"morning\": 5,\n  \"afternoon\": 3,\n  \"wednesday_afternoon\": true,\n"
            "  \"canton\": \"fr\",\n  \"closures\": [\n"
            "    {\"canton\":\"fr\",\"first\":\"2027-05-03\",\"last\":\"2027-05-03\","
            "\"name\":\"Course d’école\"},\n"
            "    {\"canton\":\"vd\",\"first\":\"2027-06-10\",\"last\":\"2027-06-11\","
            "\"name\":\"Camp\"}\n  ]\n}");

  // A member of a later version stays in its form when the grid is saved.
  Json members = read_settings_members(root_.path());
  // A float member that this code does not know. The save below must neither drop it nor turn it
  // into an integer.
  members["note"] = Json::parse("1.5");
  files::atomic_replace(settings_file(), settings_members_text(members));
  const planner::PlannerSettings changed{4, 2, false, "fr"};
  // Saves new grid values through the members read back, the way the planner keeps closures when
  // it writes the grid.
  files::atomic_replace(settings_file(),
                        planner::settings_file_text(changed, read_settings_members(root_.path())));
  const Json saved = Json::parse(files::read_file(settings_file()));
  EXPECT_EQ(saved["closures"], members["closures"]);
  EXPECT_TRUE(saved["note"].is_number_float());
  EXPECT_EQ(planner::read_settings(root_.path()), changed);
  // Both closures still read after the grid save.
  ASSERT_EQ(read_school_closures(root_.path()).size(), 2u);

  // Replacing one canton's closures leaves the other's.
  store_school_closures(root_.path(), "fr", {});
  const auto left = read_school_closures(root_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "Camp");
}

TEST_F(StoredTest, ClosuresWithoutSettingsLeaveTheDefaults) {
  // With no settings file yet, storing closures creates one whose grid reads back as the defaults.
  store_school_closures(root_.path(), "vd", {{"vd", D("2027-06-10"), D("2027-06-10"), "Camp"}});
  EXPECT_EQ(planner::read_settings(root_.path()), planner::DEFAULT_SETTINGS);
  EXPECT_EQ(read_school_closures(root_.path()).size(), 1u);
}

TEST_F(StoredTest, UnreadableClosuresAreLeftOut) {
  files::atomic_replace(settings_file(), R"({"morning": 4, "afternoon": 2,
    "wednesday_afternoon": false, "closures": [
      {"canton": "vd", "first": "2027-06-10", "last": "2027-06-10", "name": "Camp"},
      {"canton": "ge", "first": "2027-06-10", "last": "2027-06-10", "name": "Genève"},
      {"canton": "vd", "first": "2027-06-31", "last": "2027-06-10", "name": "Faux"},
      "Course", 7]})");
  // Only the first vd entry reads. The ge entry, the one dated 2027-06-31 (a day that does not
  // exist, also after its last day), and the string and number entries are all skipped.
  const auto closures = read_school_closures(root_.path());
  ASSERT_EQ(closures.size(), 1u);
  EXPECT_EQ(closures[0].name, "Camp");
  // A truncated file reads as no closures rather than throwing.
  files::atomic_replace(settings_file(), "{\"closures\": ");
  EXPECT_TRUE(read_school_closures(root_.path()).empty());
}

TEST_F(StoredTest, AddedYearsRoundTripAndReplaceOnlyTheirOwnYear) {
  EXPECT_TRUE(read_added_years(root_.path()).empty());
  AddedYear vd = added_year_from_json(Json::parse(R"({"canton": "vd", "year": 2028,
    "start": "2028-08-21", "end": "2029-06-29", "closures": []})"));
  // Two separate saves. The read below lists vd, stored second, ahead of fr.
  store_added_years(root_.path(), {fribourg_2028()});
  store_added_years(root_.path(), {vd});
  EXPECT_EQ(read_added_years(root_.path()), (std::vector<AddedYear>{vd, fribourg_2028()}));

  // The same year again replaces the stored one.
  vd.closures.push_back({D("2028-09-18"), D("2028-09-18"), "Lundi du Jeûne"});
  // Storing vd 2028 again with one more closure replaces the stored vd 2028 instead of adding a
  // second entry.
  store_added_years(root_.path(), {vd});
  EXPECT_EQ(read_added_years(root_.path()), (std::vector<AddedYear>{vd, fribourg_2028()}));
  const Calendars calendars(root_.path());
  EXPECT_EQ(calendars.calendar("vd", 2028)->closure(D("2028-09-18")), "Lundi du Jeûne");
  // Only fr 2028 was added under this root, so 2026 and 2027 come from Calendars itself; the added
  // year extends that list.
  EXPECT_EQ(calendars.years("fr"), (std::vector<int>{2026, 2027, 2028}));
}

TEST_F(StoredTest, FaultyStoredYearsAreLeftOut) {
  // Another computer's hand: a carried year, a year with a fault, a duplicate.
  const fs::path file = added_years_file(root_.path());
  // Only the first fr 2028 entry survives the read. The vd 2029 entry starts on a Saturday. Of the
  // two fr 2028 entries, the first one wins, which the start date check below pins.
  files::atomic_replace(file, R"({"years": [
    {"canton": "vd", "year": 2027, "start": "2027-08-23", "end": "2028-06-30", "closures": []},
    {"canton": "vd", "year": 2029, "start": "2029-08-25", "end": "2030-06-28", "closures": []},
    {"canton": "fr", "year": 2028, "start": "2028-08-24", "end": "2029-07-06", "closures": []},
    {"canton": "fr", "year": 2028, "start": "2028-08-31", "end": "2029-07-06", "closures": []}
  ]})");
  const auto years = read_added_years(root_.path());
  ASSERT_EQ(years.size(), 1u);
  EXPECT_EQ(years[0].start, D("2028-08-24"));
  // A file that is not JSON reads as no added years.
  files::atomic_replace(file, "not json");
  EXPECT_TRUE(read_added_years(root_.path()).empty());
}

// What a save does to a stored file: "refused" when it must leave the file as it is, else the
// JSON the file holds afterwards.
struct RewriteCase {
  // File text written before the save runs.
  std::string stored;
  // Either "refused" or the JSON expected afterwards.
  std::string expected;
};

// Writes the stored text, then runs the save. A refusal must throw InvalidInput naming the file
// between « » and leave the bytes untouched. Otherwise the file is compared as parsed JSON, so
// spacing is not checked.
void expect_refused_or_rewritten(const fs::path& file, const RewriteCase& c,
                                 const std::function<void()>& save) {
  SCOPED_TRACE(c.stored);
  files::atomic_replace(file, c.stored);
  if (c.expected == "refused") {
    try {
      save();
      ADD_FAILURE() << "saved over " << c.stored;
    } catch (const InvalidInput& refused) {
      EXPECT_NE(std::string(refused.what()).find("« " + file.filename().string() + " »"),
                std::string::npos)
          << refused.what();
    }
    EXPECT_EQ(files::read_file(file), c.stored);
  } else {
    save();
    EXPECT_EQ(Json::parse(files::read_file(file)), Json::parse(c.expected));
  }
}

TEST_F(StoredTest, SavingAYearLosesNothingStored) {
  const std::string vd_2028 =
      R"({"canton": "vd", "year": 2028, "start": "2028-08-21", "end": "2029-06-29", )"
      R"("closures": []})";
  const std::string fr_2028 =
      R"({"canton": "fr", "year": 2028, "start": "2028-08-24", "end": "2029-07-06", )"
      R"("closures": [{"first": "2028-10-16", "last": "2028-10-27", )"
      R"("name": "Vacances d’automne"}]})";
  // Starts on a Saturday: fails the checks, but the other computer's teacher typed it.
  const std::string vd_2029_saturday =
      R"({"canton": "vd", "year": 2029, "start": "2029-08-25", "end": "2030-06-28", )"
      R"("closures": []})";
  const std::string fr_2028_coloured =
      R"({"canton": "fr", "year": 2028, "start": "2028-08-24", "end": "2029-07-06", )"
      R"("closures": [{"first": "2028-10-16", "last": "2028-10-27", )"
      R"("name": "Vacances d’automne"}], "couleur": "bleu"})";
  // The save refuses an empty file, truncated JSON, a top-level array, and a years member that is
  // not an array. In every other case vd 2028 goes at the head of the list. Entries it cannot
  // read, such as the Saturday start, strings and numbers, stay where they were, as do unknown
  // members like version and couleur. Every stored vd 2028 entry, the incomplete one included, is
  // removed first.
  const std::vector<RewriteCase> cases = {
      {"", "refused"},
      {R"({"years": [)" + fr_2028, "refused"},  // half synced
      {"[" + fr_2028 + "]", "refused"},
      {R"({"years": {"fr": 2028}})", "refused"},
      {"{}", R"({"years": [)" + vd_2028 + "]}"},
      {R"({"years": [)" + vd_2029_saturday + ", " + fr_2028 + R"(, "plus tard", 7]})",
       R"({"years": [)" + vd_2028 + ", " + vd_2029_saturday + ", " + fr_2028 +
           R"(, "plus tard", 7]})"},
      // A later version's members, in an entry and beside the list.
      {R"({"version": 2, "years": [)" + fr_2028_coloured + "]}",
       R"({"version": 2, "years": [)" + vd_2028 + ", " + fr_2028_coloured + "]}"},
      // The same year saved again replaces every stored entry of its canton and year.
      {R"({"years": [)" + vd_2029_saturday + R"(, {"canton": "vd", "year": 2028}, )" + vd_2028 +
           "]}",
       R"({"years": [)" + vd_2028 + ", " + vd_2029_saturday + "]}"},
  };
  // Parsed from the same text as vd_2028, so the entry the save writes matches the expected
  // strings.
  const AddedYear vd = added_year_from_json(Json::parse(vd_2028));
  for (const RewriteCase& c : cases) {
    expect_refused_or_rewritten(added_years_file(root_.path()), c,
                                [&] { store_added_years(root_.path(), {vd}); });
  }

  // Saving a year unchanged keeps its entry with a later version's member.
  files::atomic_replace(added_years_file(root_.path()), R"({"years": [)" + fr_2028_coloured + "]}");
  // An entry equal to the one being stored is left as stored, so its couleur member survives.
  store_added_years(root_.path(), {fribourg_2028()});
  EXPECT_EQ(Json::parse(files::read_file(added_years_file(root_.path()))),
            Json::parse(R"({"years": [)" + fr_2028_coloured + "]}"));

  // Years that read are written in the layout Velumo has always used.
  fs::remove(added_years_file(root_.path()));
  // From no file, two saves must give exactly added_years_file_text of vd then fr. This one is a
  // byte comparison, unlike the parsed comparisons above.
  store_added_years(root_.path(), {fribourg_2028()});
  store_added_years(root_.path(), {vd});
  EXPECT_EQ(files::read_file(added_years_file(root_.path())),
            added_years_file_text({vd, fribourg_2028()}));
}

TEST_F(StoredTest, SavingClosuresLosesNothingStored) {
  const std::string camp = R"({"canton": "vd", "first": "2027-06-10", "last": "2027-06-11", )"
                           R"("name": "Camp"})";
  const std::string course = R"({"canton": "fr", "first": "2027-05-03", "last": "2027-05-03", )"
                             R"("name": "Course d’école", "lieu": "Gruyères"})";
  const std::string broken = R"({"canton": "vd", "first": "2027-06-31", "last": "2027-06-10", )"
                             R"("name": "Faux"})";
  const std::string sortie = R"({"canton": "vd", "first": "2027-03-01", "last": "2027-03-01", )"
                             R"("name": "Sortie", "lieu": "Lausanne"})";
  const std::string grid = R"("morning": 4, "afternoon": 2, "wednesday_afternoon": false)";
  // Refused: empty, truncated, a top-level array, and closures that is not an array. A grid-only
  // file gains a closures list. In the mixed case only sortie, vd's readable closure, is replaced.
  // The unreadable vd entry, the fr and ge entries, the non-objects and note all stay, and Camp is
  // appended at the end of the list.
  const std::vector<RewriteCase> cases = {
      {"", "refused"},
      {"{" + grid + R"(, "closures": [)", "refused"},  // half synced
      {"[" + camp + "]", "refused"},
      {"{" + grid + R"(, "closures": "aucune"})", "refused"},
      {"{" + grid + "}", "{" + grid + R"(, "closures": [)" + camp + "]}"},
      // The other canton's closures, the entries that do not read and later members stay;
      // the canton's readable closures are the ones replaced.
      {"{" + grid + R"(, "closures": [)" + course + ", " + broken + ", " + sortie +
           R"(, {"canton": "ge", "first": "2027-06-10", "last": "2027-06-10", "name": "GE"}, )"
           R"("Course", 7], "note": 1.5})",
       "{" + grid + R"(, "closures": [)" + course + ", " + broken +
           R"(, {"canton": "ge", "first": "2027-06-10", "last": "2027-06-10", "name": "GE"}, )"
           R"("Course", 7, )" +
           camp + R"(], "note": 1.5})"},
  };
  const SchoolClosure camp_closure{"vd", D("2027-06-10"), D("2027-06-11"), "Camp"};
  for (const RewriteCase& c : cases) {
    expect_refused_or_rewritten(settings_file(), c,
                                [&] { store_school_closures(root_.path(), "vd", {camp_closure}); });
  }

  // A closure saved unchanged keeps its stored entry with a later version's member.
  files::atomic_replace(settings_file(), "{" + grid + R"(, "closures": [)" + sortie + "]}");
  // Sortie is stored again unchanged, so its stored entry keeps lieu. Camp is appended after it.
  store_school_closures(root_.path(), "vd",
                        {{"vd", D("2027-03-01"), D("2027-03-01"), "Sortie"}, camp_closure});
  EXPECT_EQ(Json::parse(files::read_file(settings_file()))["closures"],
            Json::parse("[" + sortie + ", " + camp + "]"));
}

}  // namespace
}  // namespace velumo::own_calendar
