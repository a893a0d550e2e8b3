/*
 * Draws a planner week as a Sheet: a title naming the week, canton and school year, the
 * Monday-to-Friday span, the grid, then the unplaced lessons and the warnings. Grid indexes the
 * context's cells by day key and period and fills one row per morning and afternoon period. A
 * closure, or a Wednesday afternoon without classes, takes the place of any cards. card draws one
 * placement in its domain's colours, and planner_pdf renders the sheet alone on A4 landscape.
 */
#include "app/pdf/planner_pdf.h"

#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

#include "app/calendar/school_calendar.h"

namespace velumo::pdf {
namespace {

constexpr flow::Color kHeaderRow = flow::Color::hex("#edf2f4");
constexpr flow::Color kHalfDayRow = flow::Color::hex("#e5ecef");
constexpr flow::Color kClosedCell = flow::Color::hex("#f0f2f3");
constexpr flow::Color kUnplacedHeading = flow::Color::hex("#4d6570");

// Zero-padded to two digits: 7 gives "07", 12 gives "12".
std::string two_digits(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

// Day 7 of month 3 gives "07.03"; full_date appends the year after another dot.
std::string day_month(const planner::Date& date) {
  return two_digits(unsigned(date.day())) + "." + two_digits(unsigned(date.month()));
}

std::string full_date(const planner::Date& date) {
  return day_month(date) + "." + std::to_string(int(date.year()));
}

// A placement with no number reads "Leçon —".
std::string lesson_label(const std::optional<long long>& number) {
  return "Leçon " + (number ? std::to_string(*number) : std::string("—"));
}

std::string title_of(const planner::PlannerContext& context) {
  // The canton code is shown as it is unless context.cantons names it; with several matches, the
  // last one wins.
  std::string canton = context.canton;
  for (const auto& [code, name] : context.cantons)
    if (code == context.canton) canton = name;
  return "Semaine scolaire " + std::to_string(context.week) + " · " + canton + " · " +
         calendar::school_year_label(context.year);
}

std::string closure_of(const planner::PlannerContext& context, const std::string& day) {
  // Returns the name of the first closure on `day`, or empty when the day is open.
  for (const auto& [key, name] : context.closures)
    if (key == day) return name;
  return "";
}

using CellKey = std::pair<std::string, int>;

class Grid {
 public:
  explicit Grid(const planner::PlannerContext& context) : context_(context) {
    // Keeps pointers into context.cells, so a Grid must not outlive its context; a second cell for
    // the same day and period replaces the first.
    for (const auto& cell : context.cells) cells_[{cell.day, cell.period}] = &cell.placements;
  }

  flow::BlockPtr build() const {
    flow::TableStyle style;
    // A 23 mm period column plus five 50 mm day columns make 273 mm, the landscape text width 297
    // − 12 − 12.
    style.columns = {flow::mm(23)};
    for (int i = 0; i < 5; ++i) style.columns.push_back(flow::mm(50));
    style.padding = {4, 4, 6, 6};
    style.valign = flow::VAlign::kTop;
    style.outer = {0.4, LINE};
    style.inner = {0.4, LINE};
    style.header_rows = 1;
    style.split_rows = true;

    std::vector<flow::Row> rows;
    flow::Row header{flow::Cell(paragraph("Période", SMALL)).with_background(kHeaderRow)};
    for (const auto& day : context_.days) {
      header.push_back(flow::Cell(paragraph(day.name + "\n" + day_month(day.date), BODY))
                           .with_background(kHeaderRow));
    }
    rows.push_back(std::move(header));

    const auto& settings = context_.settings;
    // Periods are numbered through the day: with 4 morning and 3 afternoon periods, the rows run
    // 1–4, then 5–7.
    add_half_day(rows, "Matin", 1, settings.morning, false);
    add_half_day(rows, "Après-midi", settings.morning + 1, settings.afternoon, true);
    return flow::table(std::move(rows), std::move(style));
  }

 private:
  void add_half_day(std::vector<flow::Row>& rows, const char* name, int first, int count,
                    bool afternoon) const {
    // A half-day with no periods adds not even its label row.
    if (count <= 0) return;
    // The label spans all six columns.
    rows.push_back({flow::Cell(paragraph(name, SMALL)).with_span(6).with_background(kHalfDayRow)});
    for (int period = first; period < first + count; ++period) {
      flow::Row row{paragraph(std::to_string(period), SMALL)};
      for (const auto& day : context_.days) row.push_back(cell(day.key, period, afternoon));
      rows.push_back(std::move(row));
    }
  }

  flow::Cell cell(const std::string& day, int period, bool afternoon) const {
    std::string closed = closure_of(context_, day);
    // A closure wins over the Wednesday rule, and either one replaces any placements in the cell.
    if (closed.empty() && afternoon && day == "wednesday" &&
        !context_.settings.wednesday_afternoon) {
      closed = "Sans cours";
    }
    if (!closed.empty()) return flow::Cell(paragraph(closed, SMALL)).with_background(kClosedCell);

    std::vector<flow::BlockPtr> content;
    auto found = cells_.find({day, period});
    if (found != cells_.end()) {
      for (const auto& placement : *found->second) {
        content.push_back(card(placement));
        content.push_back(flow::space(flow::mm(1)));
      }
      // With two or more placements, a line states how many share the slot.
      if (found->second->size() >= 2) {
        content.push_back(
            paragraph(std::to_string(found->second->size()) + " leçons sur ce créneau", SMALL));
      }
    }
    // An empty slot gets a 9 mm gap so its row keeps some height.
    if (content.empty()) content.push_back(flow::space(flow::mm(9)));
    return flow::Cell(std::move(content));
  }

  const planner::PlannerContext& context_;
  std::map<CellKey, const std::vector<planner::Placement>*> cells_;
};

}  // namespace

flow::BlockPtr card(const planner::Placement& item) {
  static const flow::Style kSequence = SMALL.with_face("Velumo-Bold").with_color(INK);
  const DomainColors& colors = palette_for(item.domain);
  flow::TableStyle style;
  // A single-column table, centred in its cell, that never splits: the sequence, then the lesson
  // label, on the domain's tint with a 2 pt bar in its line colour.
  style.columns = {flow::mm(44)};
  // Top and bottom paddings are fixed; the sides keep the text clear of the 2 pt bar.
  style.padding = {6, 4, 3, 3};
  style.valign = flow::VAlign::kTop;
  style.edges = {{0, 2, colors.line}};
  style.align = flow::HAlign::kCenter;
  style.keep_together = true;
  return flow::table(
      {{flow::Cell(paragraph(item.sequence, kSequence)).with_background(colors.tint)},
       {flow::Cell(paragraph(lesson_label(item.number), SMALL)).with_background(colors.tint)}},
      std::move(style));
}

Sheet planner_sheet(const planner::PlannerContext& context) {
  // The grid has exactly five day columns and a six-column label span, so any other number of days
  // is refused.
  if (context.days.size() != 5) throw std::invalid_argument("planner week without five days");
  std::string title = title_of(context);

  std::vector<flow::BlockPtr> story;
  story.push_back(paragraph(title, TITLE));
  story.push_back(
      paragraph("Du " + full_date(context.monday) + " au " + full_date(context.friday), SMALL));
  story.push_back(flow::space(flow::mm(3)));
  story.push_back(Grid(context).build());

  // The heading appears only when something is left to place.
  if (!context.unplaced.empty()) {
    story.push_back(heading("À placer cette semaine", kUnplacedHeading));
    for (const auto& item : context.unplaced) {
      story.push_back(
          paragraph(item.sequence + " · " + lesson_label(item.number) + " — " + item.reason));
    }
  }
  for (const auto& warning : context.warnings) story.push_back(paragraph(warning, SMALL));

  return {std::move(story), std::move(title)};
}

std::string planner_pdf(const planner::PlannerContext& context, const BuildOptions& options) {
  const Sheet sheet = planner_sheet(context);
  return build_pdf(sheet.story, sheet.title, A4_LANDSCAPE, options);
}

}  // namespace velumo::pdf
