/*
 * Turns a lesson document into a Sheet. lessons::LessonSheet::of extracts the texts, then
 * lesson_sheet stacks a header followed by the launch, activities and synthesis sections, each
 * under its own coloured heading. The launch and synthesis are label/value tables made by
 * field_rows. Each activity is a title line plus a two-column table. lesson_pdf renders that story
 * alone on A4 portrait, while booklet_pdf binds the same Sheet into a booklet.
 */
#include "app/pdf/lesson_pdf.h"

#include <utility>
#include <vector>

#include "app/lessons/lesson_sheet.h"

namespace velumo::pdf {
namespace {

constexpr flow::Color kLaunchHeading = flow::Color::hex("#2878b5");
constexpr flow::Color kLaunchLabel = flow::Color::hex("#216795");
constexpr flow::Color kLaunchLabelBackground = flow::Color::hex("#eef7fd");
constexpr flow::Color kActivitiesHeading = flow::Color::hex("#398556");
constexpr flow::Color kActivityTitle = flow::Color::hex("#2f7048");
constexpr flow::Color kActivityBorder = flow::Color::hex("#c9dfd0");
constexpr flow::Color kActivitySide = flow::Color::hex("#eff8f2");
constexpr flow::Color kSynthesisHeading = flow::Color::hex("#7650a8");
constexpr flow::Color kSynthesisLabel = flow::Color::hex("#684394");
constexpr flow::Color kSynthesisLabelBackground = flow::Color::hex("#f6f0fb");

// Procedure on the left (128 mm), resources and exercises in a tinted side column (58 mm), 186 mm
// in all. It is one row that may split across pages, with a 2 pt bar in the activities' heading
// colour.
flow::BlockPtr activity_table(const lessons::SheetActivity& activity) {
  flow::TableStyle style;
  style.columns = {flow::mm(128), flow::mm(58)};
  style.valign = flow::VAlign::kTop;
  style.outer = {0.5, kActivityBorder};
  style.edges = {{0, 2, kActivitiesHeading}};
  style.split_rows = true;
  // Top and bottom paddings are fixed; the sides keep the text clear of the 2 pt bar and of
  // the border.
  flow::Cell procedure(paragraph(activity.procedure, BODY));
  procedure.padding = flow::Padding{9, 7, 7, 7};
  flow::Cell side({paragraph(lessons::SHEET_RESOURCES_LABEL, SMALL),
                   paragraph(activity.resources, SMALL), flow::space(flow::mm(2)),
                   paragraph(lessons::SHEET_EXERCISES_LABEL, SMALL),
                   paragraph(activity.exercises, SMALL)});
  side.padding = flow::Padding{7, 7, 7, 7};
  side.background = kActivitySide;
  return flow::table({{std::move(procedure), std::move(side)}}, std::move(style));
}

void add_activities(const std::vector<lessons::SheetActivity>& activities,
                    std::vector<flow::BlockPtr>& story) {
  // Without activities a line still stands under the heading, so the section is never blank.
  if (activities.empty()) {
    story.push_back(paragraph(lessons::SHEET_NO_ACTIVITY, SMALL));
    return;
  }
  static const flow::Style kTitleLine = BODY.with_face("Velumo-Bold")
                                            .with_color(kActivityTitle)
                                            .with_space(flow::mm(2), flow::mm(2))
                                            .with_keep_with_next();
  // Each activity gets its title, kept with the table below it, then the table, then a 2 mm gap
  // before the next.
  for (const auto& activity : activities) {
    story.push_back(paragraph(activity.title_line, kTitleLine));
    story.push_back(activity_table(activity));
    story.push_back(flow::space(flow::mm(2)));
  }
}

std::vector<FieldRow> field_rows_of(const std::vector<lessons::SheetRow>& rows) {
  std::vector<FieldRow> result;
  result.reserve(rows.size());
  // Each label and value becomes JSON, so field_rows shows an empty one as the dash.
  for (const auto& [label, value] : rows) result.emplace_back(label, value);
  return result;
}

}  // namespace

Sheet lesson_sheet(const nlohmann::ordered_json& lesson) {
  // Throws std::invalid_argument, before any block is built, for a document that lacks a text the
  // sheet shows.
  const lessons::LessonSheet sheet = lessons::LessonSheet::of(lesson);

  std::vector<flow::BlockPtr> story;
  story.push_back(paragraph(sheet.header, SMALL));
  story.push_back(flow::space(flow::mm(2)));
  story.push_back(paragraph(sheet.title, TITLE));
  // An empty duration is left out rather than shown as a dash.
  if (!sheet.duration.empty()) story.push_back(paragraph(sheet.duration, SMALL));

  story.push_back(heading(lessons::SHEET_LAUNCH_HEADING, kLaunchHeading));
  story.push_back(field_rows(field_rows_of(sheet.launch), kLaunchLabel, kLaunchLabelBackground));

  story.push_back(heading(lessons::SHEET_ACTIVITIES_HEADING, kActivitiesHeading));
  add_activities(sheet.activities, story);

  story.push_back(heading(lessons::SHEET_SYNTHESIS_HEADING, kSynthesisHeading));
  story.push_back(
      field_rows(field_rows_of(sheet.synthesis), kSynthesisLabel, kSynthesisLabelBackground));

  // The title is copied because `sheet` is const.
  return {std::move(story), sheet.title};
}

std::string lesson_pdf(const nlohmann::ordered_json& lesson, const BuildOptions& options) {
  const Sheet sheet = lesson_sheet(lesson);
  return build_pdf(sheet.story, sheet.title, A4_PORTRAIT, options);
}

}  // namespace velumo::pdf
