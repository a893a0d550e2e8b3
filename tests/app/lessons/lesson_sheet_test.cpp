// The lesson-sheet model that the preview and the PDF both draw.

#include "app/lessons/lesson_sheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velumo::lessons {
namespace {

// Resources are left blank and exercises filled, so one activity shows both a blank column and a
// filled one.
Lesson activity(std::string title, std::string duration, std::string procedure = "") {
  return {{"title", std::move(title)},
          {"duration", std::move(duration)},
          {"procedure", std::move(procedure)},
          {"resources", ""},
          {"exercises", "p. 4"}};
}

std::vector<std::string> labels(const std::vector<SheetRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

TEST(LessonSheet, BlankLessonShowsDashesAndTheSummaryLabels) {
  // An empty subject falls to the "other" domain with a generic header, and the empty title
  // becomes UNTITLED_LESSON.
  const LessonSheet sheet = LessonSheet::of(EMPTY_LESSON);
  EXPECT_EQ(sheet.domain, "other");
  EXPECT_EQ(sheet.header, "Domaine disciplinaire");
  EXPECT_EQ(sheet.title, UNTITLED_LESSON);
  // Duration stays empty instead of taking the dash used for empty rows.
  EXPECT_EQ(sheet.duration, "");
  EXPECT_EQ(labels(sheet.launch),
            (std::vector<std::string>{"RAPPEL DU CONNU", "OBJECTIF", "TÂCHE ANNONCÉE"}));
  // Every empty launch field is drawn as SHEET_EMPTY_VALUE.
  for (const auto& row : sheet.launch) EXPECT_EQ(row.value, SHEET_EMPTY_VALUE) << row.label;
  EXPECT_TRUE(sheet.activities.empty());
  // With no metacognition records, the four summary labels are shown.
  EXPECT_EQ(labels(sheet.synthesis),
            (std::vector<std::string>{"Essentiel", "Points délicats", "Stratégies / aides",
                                      "Clôture / suite"}));
}

TEST(LessonSheet, HeaderActivitiesAndMetacognition) {
  Lesson lesson = EMPTY_LESSON;
  lesson["general"]["title"] = "Les fractions";
  lesson["general"]["subject"] = "Mathématiques";
  // The lesson number is shown as written, in Arabic-Indic digits.
  lesson["general"]["lesson_number"] = "٣";
  lesson["general"]["week_number"] = "12";
  lesson["general"]["duration"] = "45 min";
  lesson["launch"]["objective"] = "Comparer";
  // Untitled with a duration, titled with no duration, and untitled with no duration.
  lesson["activities"] = {activity("", "10 min", "a\nb"), activity("Jeu", ""), activity("", "")};
  lesson["metacognition"] = {{{"category", ""}, {"content", "Bilan"}},
                             {{"category", "Suite"}, {"content", ""}}};
  const LessonSheet sheet = LessonSheet::of(lesson);
  EXPECT_EQ(sheet.domain, "maths");
  EXPECT_EQ(sheet.header, "Mathématiques · Leçon ٣ · Semaine scolaire 12");
  EXPECT_EQ(sheet.title, "Les fractions");
  EXPECT_EQ(sheet.duration, "45 min");
  EXPECT_EQ(sheet.launch[1].value, "Comparer");
  ASSERT_EQ(sheet.activities.size(), 3u);
  // An untitled activity is named after its position, with " · " and the duration added when there
  // is one.
  EXPECT_EQ(sheet.activities[0].title_line, "Activité 1 · 10 min");
  EXPECT_EQ(sheet.activities[0].procedure, "a\nb");
  EXPECT_EQ(sheet.activities[0].resources, SHEET_EMPTY_VALUE);
  EXPECT_EQ(sheet.activities[0].exercises, "p. 4");
  EXPECT_EQ(sheet.activities[1].title_line, "Jeu");
  EXPECT_EQ(sheet.activities[2].title_line, "Activité 3") << "numbered by position";
  // Once there are records, they replace the four summary rows; an empty category gives a dash
  // label and empty content a dash value.
  ASSERT_EQ(sheet.synthesis.size(), 2u) << "records stand in for the summary";
  EXPECT_EQ(sheet.synthesis[0].label, SHEET_EMPTY_VALUE);
  EXPECT_EQ(sheet.synthesis[0].value, "Bilan");
  EXPECT_EQ(sheet.synthesis[1].label, "Suite");
  EXPECT_EQ(sheet.synthesis[1].value, SHEET_EMPTY_VALUE);
}

TEST(LessonSheet, RefusesDocumentsMissingWhatItShows) {
  struct Case {
    const char* what;
    std::function<void(Lesson&)> change;
  };
  // Each case breaks one part the sheet reads; all are refused with std::invalid_argument.
  const Case cases[] = {
      {"no title", [](Lesson& l) { l["general"].erase("title"); }},
      {"no general section", [](Lesson& l) { l.erase("general"); }},
      {"subject not a text", [](Lesson& l) { l["general"]["subject"] = 5; }},
      {"no launch", [](Lesson& l) { l.erase("launch"); }},
      {"objective not a text", [](Lesson& l) { l["launch"]["objective"] = 1; }},
      {"activities not a list", [](Lesson& l) { l["activities"] = Lesson::object(); }},
      {"activity without procedure",
       [](Lesson& l) {
         l["activities"] = {{{"title", "x"}, {"duration", ""}}};
       }},
      {"activity not a mapping", [](Lesson& l) { l["activities"] = {"x"}; }},
      {"metacognition not a list", [](Lesson& l) { l["metacognition"] = "x"; }},
      {"no summary and no records", [](Lesson& l) { l.erase("summary"); }},
  };
  for (const auto& c : cases) {
    Lesson lesson = EMPTY_LESSON;
    c.change(lesson);
    EXPECT_THROW(LessonSheet::of(lesson), std::invalid_argument) << c.what;
  }
  // Without a summary but with records the sheet is built, since the summary is then not read.
  Lesson lesson = EMPTY_LESSON;
  lesson.erase("summary");
  lesson["metacognition"] = {{{"category", "A"}, {"content", "B"}}};
  EXPECT_NO_THROW(LessonSheet::of(lesson)) << "the summary is not read";
}

}  // namespace
}  // namespace velumo::lessons
