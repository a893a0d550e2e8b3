// The three-way merge of two lessons, field by field, and the choices made on its conflicts.

#include "app/conflicts/merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/common/errors.h"

namespace velumo::conflicts {
namespace {

using lessons::Lesson;
using Edit = std::function<void(Lesson&)>;

// Builds one activity whose procedure text is derived from its title and whose resources and
// exercises are empty, so two calls with the same title compare equal and the tests can match a
// merge field against activity("Danse").
Lesson activity(const std::string& title) {
  return {{"title", title},
          {"duration", "10 min"},
          {"procedure", "Déroulement de " + title},
          {"resources", ""},
          {"exercises", ""}};
}

// The common starting lesson: base, ours and theirs are each built from it, so every difference
// between the sides comes from the edit lambdas alone; it holds two activities (indices 0 and 1)
// and one metacognition entry (index 0).
Lesson sample() {
  // Keys not assigned below keep whatever lessons::EMPTY_LESSON holds, which is what the cases
  // that set general.level or general.duration start from.
  Lesson lesson = lessons::EMPTY_LESSON;
  lesson["general"]["title"] = "Chant";
  lesson["general"]["sequence"] = "Musique";
  lesson["launch"]["objective"] = "Chanter juste";
  lesson["activities"] = {activity("Écoute"), activity("Reprise")};
  lesson["summary"]["closing"] = "On chante ensemble.";
  lesson["metacognition"] = {{{"category", "Réflexion"}, {"content", "Qu’as-tu appris ?"}}};
  return lesson;
}

// A null Edit leaves the sample untouched; the cases use this to say a side made no change, or
// that the expected result is the sample itself.
Lesson edited(const Edit& edit) {
  Lesson lesson = sample();
  if (edit) edit(lesson);
  return lesson;
}

// One reported field: its dotted path, with array entries named by index (activities.1,
// metacognition.0.content), and whether the merge settled it by itself (true) or left it for a
// choice (false).
struct Expected {
  std::string path;
  bool automatic;
};

// with_base false passes a null base to merge_lessons; fields must be listed in the order
// merge_lessons reports them, because the test compares whole vectors.
struct MergeCase {
  std::string name;
  bool with_base;
  Edit ours;
  Edit theirs;
  std::vector<Expected> fields;
  Edit merged;  // applied to the sample: what the merge holds before any choice
};

TEST(MergeLessons, ComparesFieldByField) {
  // Rebuilds launch from three keys inserted in a new order; the case using it expects no field
  // and a merged lesson equal to the reordered one, so key order alone is not a difference.
  const Edit reorder_launch = [](Lesson& l) {
    Lesson launch = Lesson::object();
    for (const char* key : {"task_announcement", "objective", "previous_link"}) {
      launch[key] = l["launch"][key];
    }
    l["launch"] = launch;
  };
  // Read together, the cases give the rules: an identical change on both sides is not reported,
  // different changes to one field need a choice and leave our value in the merged lesson, and a
  // removal against a change is reported as the whole entry (activities.1). Without a base, every
  // difference needs a choice and the merged lesson matches the unchanged side.
  const std::vector<MergeCase> cases = {
      {"changed on their side only",
       true,
       nullptr,
       [](Lesson& l) { l["general"]["title"] = "Chant d’hiver"; },
       {{"general.title", true}},
       [](Lesson& l) { l["general"]["title"] = "Chant d’hiver"; }},
      {"changed on our side only",
       true,
       [](Lesson& l) { l["launch"]["objective"] = "Chanter à deux voix"; },
       nullptr,
       {{"launch.objective", true}},
       [](Lesson& l) { l["launch"]["objective"] = "Chanter à deux voix"; }},
      {"different fields on each side",
       true,
       [](Lesson& l) { l["launch"]["objective"] = "Chanter à deux voix"; },
       [](Lesson& l) { l["summary"]["closing"] = "Un canon."; },
       {{"launch.objective", true}, {"summary.closing", true}},
       [](Lesson& l) {
         // Changes to different fields from the two sides both land in the one merged lesson.
         l["launch"]["objective"] = "Chanter à deux voix";
         l["summary"]["closing"] = "Un canon.";
       }},
      {"both sides made the same change",
       true,
       [](Lesson& l) { l["general"]["level"] = "5P"; },
       [](Lesson& l) { l["general"]["level"] = "5P"; },
       {},
       [](Lesson& l) { l["general"]["level"] = "5P"; }},
      {"both sides changed one field differently",
       true,
       [](Lesson& l) { l["general"]["title"] = "Chant (école)"; },
       [](Lesson& l) { l["general"]["title"] = "Chant (maison)"; },
       {{"general.title", false}},
       [](Lesson& l) { l["general"]["title"] = "Chant (école)"; }},
      {"two fields of one activity, one on each side",
       true,
       [](Lesson& l) { l["activities"][1]["procedure"] = "En canon"; },
       [](Lesson& l) { l["activities"][1]["title"] = "Reprise à deux"; },
       {{"activities.1.title", true}, {"activities.1.procedure", true}},
       [](Lesson& l) {
         // The expected list reports title before procedure although ours edits procedure, so the
         // report order does not follow the order of the edits.
         l["activities"][1]["procedure"] = "En canon";
         l["activities"][1]["title"] = "Reprise à deux";
       }},
      {"an activity added on their side",
       true,
       nullptr,
       [](Lesson& l) { l["activities"].push_back(activity("Danse")); },
       {{"activities.2", true}},
       [](Lesson& l) { l["activities"].push_back(activity("Danse")); }},
      {"an activity removed on their side, another field changed on ours",
       true,
       [](Lesson& l) { l["general"]["duration"] = "45 min"; },
       [](Lesson& l) { l["activities"].erase(1); },
       {{"general.duration", true}, {"activities.1", true}},
       [](Lesson& l) {
         // Their removal of activity 1 is reported as the whole entry and applied together with
         // our duration change.
         l["general"]["duration"] = "45 min";
         l["activities"].erase(1);
       }},
      {"an activity removed on our side",
       true,
       [](Lesson& l) { l["activities"].erase(1); },
       nullptr,
       {{"activities.1", true}},
       [](Lesson& l) { l["activities"].erase(1); }},
      {"an activity removed on one side, changed on the other",
       true,
       [](Lesson& l) { l["activities"].erase(1); },
       [](Lesson& l) { l["activities"][1]["procedure"] = "En canon"; },
       {{"activities.1", false}},
       [](Lesson& l) { l["activities"].erase(1); }},
      {"a metacognition entry changed on their side",
       true,
       nullptr,
       [](Lesson& l) { l["metacognition"][0]["content"] = "Qu’as-tu aimé ?"; },
       {{"metacognition.0.content", true}},
       [](Lesson& l) { l["metacognition"][0]["content"] = "Qu’as-tu aimé ?"; }},
      {"an unknown general field on their side only",
       true,
       nullptr,
       [](Lesson& l) { l["general"]["remarque"] = "Voir le carnet"; },
       {{"general.remarque", true}},
       [](Lesson& l) { l["general"]["remarque"] = "Voir le carnet"; }},
      {"an unknown general field removed on our side",
       true,
       [](Lesson& l) { l["general"].erase("sequence"); },
       nullptr,
       {{"general.sequence", true}},
       [](Lesson& l) { l["general"].erase("sequence"); }},
      {"a section missing on one side",
       true,
       [](Lesson& l) { l.erase("metacognition"); },
       nullptr,
       {{"metacognition", true}},
       [](Lesson& l) { l.erase("metacognition"); }},
      {"the same fields in another order", true, reorder_launch, nullptr, {}, reorder_launch},
      {"no base: a change on one side asks for a choice",
       false,
       nullptr,
       [](Lesson& l) { l["general"]["title"] = "Chant d’hiver"; },
       {{"general.title", false}},
       nullptr},
      {"no base: an activity on one side asks for a choice",
       false,
       nullptr,
       [](Lesson& l) { l["activities"].push_back(activity("Danse")); },
       {{"activities.2", false}},
       nullptr},
  };
  // Each case gets a fresh base; when with_base is false the base pointer passed is null.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Lesson base = sample();
    const LessonMerge merge =
        merge_lessons(c.with_base ? &base : nullptr, edited(c.ours), edited(c.theirs));
    // Fields become "path auto" or "path choice" strings so a failure prints a readable list, and
    // the order is compared too.
    std::vector<std::string> got;
    for (const auto& f : merge.fields) {
      got.push_back(f.path + (f.automatic ? " auto" : " choice"));
    }
    std::vector<std::string> want;
    // The expected conflict count is the number of fields not marked automatic; for "both sides
    // changed one field differently" that is 1.
    std::size_t conflicts = 0;
    for (const auto& e : c.fields) {
      want.push_back(e.path + (e.automatic ? " auto" : " choice"));
      conflicts += e.automatic ? 0 : 1;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(merge.conflict_count(), conflicts);
    // The expected merged lesson is the sample with the case's merged edit; on failure the actual
    // lesson is printed with dump(1).
    EXPECT_EQ(merge.merged, edited(c.merged)) << merge.merged.dump(1);
  }
}

// One conflicting field and one automatic addition: the title carries all three values, while the
// new activity carries null for base and ours, since only theirs has index 2. The title is
// reported first even though theirs adds the activity first.
TEST(MergeLessons, FieldsCarryEachSidesValueAndNullWhereAbsent) {
  const Lesson base = sample();
  Lesson theirs = sample();
  theirs["activities"].push_back(activity("Danse"));
  theirs["general"]["title"] = "Chant d’hiver";
  Lesson ours = sample();
  ours["general"]["title"] = "Chant d’été";
  const LessonMerge merge = merge_lessons(&base, ours, theirs);
  ASSERT_EQ(merge.fields.size(), 2u);
  // field_json turns a field into an object with path, base, ours, theirs and auto.
  EXPECT_EQ(field_json(merge.fields[0]), Lesson::parse(R"({"path": "general.title",
      "base": "Chant", "ours": "Chant d’été", "theirs": "Chant d’hiver", "auto": false})"));
  EXPECT_EQ(merge.fields[1].path, "activities.2");
  EXPECT_TRUE(merge.fields[1].base.is_null());
  EXPECT_TRUE(merge.fields[1].ours.is_null());
  EXPECT_EQ(merge.fields[1].theirs, activity("Danse"));
  EXPECT_TRUE(merge.fields[1].automatic);
}

// choices maps a reported path to the side to take ("ours", "theirs" or "base"); result is applied
// to the sample to give the lesson apply_choices should return.
struct ChoiceCase {
  std::string name;
  bool with_base;
  Edit ours;
  Edit theirs;
  std::map<std::string, std::string> choices;
  Edit result;
};

TEST(ApplyChoices, WritesTheChosenSideOfEachField) {
  // A field left out of choices keeps its merged value. For example, in "their removal of the last
  // entry only" there is no base, ours is [Écoute, Reprise, Danse] and theirs is [Écoute];
  // choosing theirs for activities.2 alone drops Danse and keeps Reprise, giving back the sample.
  // Choosing "base" or "ours" against an automatic change likewise gives back the sample.
  const std::vector<ChoiceCase> cases = {
      {"their title",
       true,
       [](Lesson& l) { l["general"]["title"] = "A"; },
       [](Lesson& l) { l["general"]["title"] = "B"; },
       {{"general.title", "theirs"}},
       [](Lesson& l) { l["general"]["title"] = "B"; }},
      {"the base's title",
       true,
       [](Lesson& l) { l["general"]["title"] = "A"; },
       [](Lesson& l) { l["general"]["title"] = "B"; },
       {{"general.title", "base"}},
       nullptr},
      {"our side over an automatic change",
       true,
       nullptr,
       [](Lesson& l) { l["summary"]["closing"] = "Un canon."; },
       {{"summary.closing", "ours"}},
       nullptr},
      {"their removals of two entries",
       false,
       [](Lesson& l) { l["activities"].push_back(activity("Danse")); },
       [](Lesson& l) { l["activities"].erase(1); },
       {{"activities.1", "theirs"}, {"activities.2", "theirs"}},
       [](Lesson& l) { l["activities"].erase(1); }},
      {"their removal of the last entry only",
       false,
       [](Lesson& l) { l["activities"].push_back(activity("Danse")); },
       [](Lesson& l) { l["activities"].erase(1); },
       {{"activities.2", "theirs"}},
       nullptr},
      {"the second of their two new entries only",
       false,
       nullptr,
       [](Lesson& l) {
         // Both new entries need a choice because there is no base; taking only activities.3 puts
         // Rondo at index 2, since index 2 is left without an entry.
         l["activities"].push_back(activity("Danse"));
         l["activities"].push_back(activity("Rondo"));
       },
       {{"activities.3", "theirs"}},
       [](Lesson& l) { l["activities"].push_back(activity("Rondo")); }},
      {"our side dropping the first of their new entries",
       true,
       nullptr,
       [](Lesson& l) {
         // With a base, both additions are automatic; choosing ours for activities.2 drops Danse,
         // and Rondo moves down to index 2.
         l["activities"].push_back(activity("Danse"));
         l["activities"].push_back(activity("Rondo"));
       },
       {{"activities.2", "ours"}},
       [](Lesson& l) { l["activities"].push_back(activity("Rondo")); }},
      {"a removed entry kept while a field before it is chosen",
       true,
       [](Lesson& l) {
         // Ours changes activity 0's title and removes activity 1, which conflicts with their
         // rename of both activities.
         l["activities"][0]["title"] = "Écoute active";
         l["activities"].erase(1);
       },
       [](Lesson& l) {
         l["activities"][0]["title"] = "Écoute libre";
         l["activities"][1]["title"] = "Reprise à deux";
       },
       {{"activities.1", "theirs"}, {"activities.0.title", "theirs"}},
       [](Lesson& l) {
         // Taking theirs for both paths keeps activity 1 with their title and gives activity 0
         // their title too.
         l["activities"][0]["title"] = "Écoute libre";
         l["activities"][1]["title"] = "Reprise à deux";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Lesson base = sample();
    const LessonMerge merge =
        merge_lessons(c.with_base ? &base : nullptr, edited(c.ours), edited(c.theirs));
    // apply_choices returns a new lesson built from the merge and the choices, compared here with
    // the expected one.
    EXPECT_EQ(apply_choices(merge, c.choices), edited(c.result));
  }
}

// A path must be one of the reported fields (general.level is unchanged, so it is not), a side
// must be ours, theirs or base, and base is refused when the merge had none; each case throws
// InvalidInput.
TEST(ApplyChoices, RefusesUnknownPathsAndSides) {
  const Lesson base = sample();
  const Lesson ours = edited([](Lesson& l) { l["general"]["title"] = "A"; });
  const Lesson theirs = edited([](Lesson& l) { l["general"]["title"] = "B"; });
  const LessonMerge with_base = merge_lessons(&base, ours, theirs);
  const LessonMerge without_base = merge_lessons(nullptr, ours, theirs);
  EXPECT_THROW(apply_choices(with_base, {{"general.level", "theirs"}}), InvalidInput);
  EXPECT_THROW(apply_choices(with_base, {{"general.title", "mine"}}), InvalidInput);
  EXPECT_THROW(apply_choices(without_base, {{"general.title", "base"}}), InvalidInput);
  // With no choices the merged lesson comes back as is, and it holds our title "A".
  EXPECT_EQ(apply_choices(with_base, {})["general"]["title"], "A");
}

}  // namespace
}  // namespace velumo::conflicts
