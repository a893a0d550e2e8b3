#include "app/pdf/lesson_pdf.h"

#include <stdexcept>

#include "app/lessons/general_section.h"

namespace velumo::pdf {
namespace {

using Json = nlohmann::ordered_json;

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

std::string header_line(const lessons::GeneralSection& general) {
  std::string subject = general.subject.strict_text();
  std::string number = general.lesson_number.strict_text();
  std::string week = general.week_number.strict_text();
  std::string line = subject.empty() ? "Domaine disciplinaire" : subject;
  if (!number.empty()) line += " · Leçon " + number;
  if (!week.empty()) line += " · Semaine scolaire " + week;
  return line;
}

flow::BlockPtr activity_table(const Json& activity) {
  flow::TableStyle style;
  style.columns = {flow::mm(128), flow::mm(58)};
  style.valign = flow::VAlign::kTop;
  style.outer = {0.5, kActivityBorder};
  style.edges = {{0, 2, kActivitiesHeading}};
  style.split_rows = true;
  // Top and bottom paddings are fixed; the sides keep the text clear of the 2 pt bar and of
  // the border.
  flow::Cell procedure(paragraph(activity.at("procedure"), BODY));
  procedure.padding = flow::Padding{9, 7, 7, 7};
  flow::Cell side({paragraph("RESSOURCES", SMALL), paragraph(activity.at("resources"), SMALL),
                   flow::space(flow::mm(2)), paragraph("EXERCICES / PAGES", SMALL),
                   paragraph(activity.at("exercises"), SMALL)});
  side.padding = flow::Padding{7, 7, 7, 7};
  side.background = kActivitySide;
  return flow::table({{std::move(procedure), std::move(side)}}, std::move(style));
}

void add_activities(const Json& activities, std::vector<flow::BlockPtr>& story) {
  if (!activities.is_array()) throw std::invalid_argument("lesson activities are not a list");
  if (activities.empty()) {
    story.push_back(paragraph("Aucune activité.", SMALL));
    return;
  }
  static const flow::Style kTitleLine = BODY.with_face("Velumo-Bold")
                                            .with_color(kActivityTitle)
                                            .with_space(flow::mm(2), flow::mm(2))
                                            .with_keep_with_next();
  int index = 0;
  for (const auto& activity : activities) {
    ++index;
    std::string title = activity.at("title").get<std::string>();
    std::string duration = activity.at("duration").get<std::string>();
    std::string line = title.empty() ? "Activité " + std::to_string(index) : title;
    if (!duration.empty()) line += " · " + duration;
    story.push_back(paragraph(line, kTitleLine));
    story.push_back(activity_table(activity));
    story.push_back(flow::space(flow::mm(2)));
  }
}

std::vector<FieldRow> synthesis_rows(const Json& lesson) {
  std::vector<FieldRow> rows;
  auto metacognition = lesson.find("metacognition");
  if (metacognition != lesson.end()) {
    if (!metacognition->is_array())
      throw std::invalid_argument("lesson metacognition is not a list");
    for (const auto& record : *metacognition)
      rows.emplace_back(record.at("category"), record.at("content"));
  }
  if (!rows.empty()) return rows;
  const Json& summary = lesson.at("summary");
  return {{"Essentiel", summary.at("key_learnings")},
          {"Points délicats", summary.at("challenges")},
          {"Stratégies / aides", summary.at("strategies")},
          {"Clôture / suite", summary.at("closing")}};
}

}  // namespace

std::string lesson_pdf(const nlohmann::ordered_json& lesson, const BuildOptions& options) {
  const lessons::GeneralSection general = lessons::GeneralSection::of_mapping(lesson.at("general"));
  const Json& launch = lesson.at("launch");
  std::string title = general.title.required_text();
  if (title.empty()) title = "Leçon sans titre";

  std::vector<flow::BlockPtr> story;
  story.push_back(paragraph(header_line(general), SMALL));
  story.push_back(flow::space(flow::mm(2)));
  story.push_back(paragraph(title, TITLE));
  std::string duration = general.duration.strict_text();
  if (!duration.empty()) story.push_back(paragraph(duration, SMALL));

  story.push_back(heading("01  Mise en projet", kLaunchHeading));
  story.push_back(field_rows({{"RAPPEL DU CONNU", launch.at("previous_link")},
                              {"OBJECTIF", launch.at("objective")},
                              {"TÂCHE ANNONCÉE", launch.at("task_announcement")}},
                             kLaunchLabel, kLaunchLabelBackground));

  story.push_back(heading("02  Activités", kActivitiesHeading));
  add_activities(lesson.at("activities"), story);

  story.push_back(heading("03  Synthèse métacognitive", kSynthesisHeading));
  story.push_back(field_rows(synthesis_rows(lesson), kSynthesisLabel, kSynthesisLabelBackground));

  return build_pdf(story, title, A4_PORTRAIT, options);
}

}  // namespace velumo::pdf
