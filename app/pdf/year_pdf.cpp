/*
 * Lays out the year plan as one table on landscape A4 and renders it to PDF bytes. year_pdf sizes
 * the columns from the page width and builds a header row of subject labels. It then adds one row
 * per YearRow: a row without a week number becomes a single band across every subject column, and
 * a taught week gets one cell per column that lists the week labels of that column's blocks.
 * year_title gives both the document title and the running head, which YearDecoration draws on
 * every page with the page count.
 */
#include "app/pdf/year_pdf.h"

#include <algorithm>

#include "app/calendar/school_calendar.h"
#include "app/pdf/fonts.h"

namespace velumo::pdf {
namespace {

constexpr flow::Color kHeaderRow = flow::Color::hex("#edf2f4");
constexpr flow::Color kBand = flow::Color::hex("#e4e9ec");

// Room at the top of each page for the running head.
constexpr flow::Margins kMargins{flow::mm(12), flow::mm(12), flow::mm(17), flow::mm(13)};

// Page furniture passed to flow::render: it draws the title at the top left and "Page n / N" at
// the bottom right of each page, using the page number and total that draw receives.
class YearDecoration : public flow::PageDecoration {
 public:
  explicit YearDecoration(std::string head) : head_(std::move(head)) {}
  void draw(flow::Canvas& canvas, int page, int count) override {
    // Function-local statics: the styles are built on the first call and then shared by every page
    // and every instance.
    static const flow::Style kHead =
        BODY.with_face("Velumo-Bold").with_size(10, 12).with_color(INK);
    static const flow::Style kNumber = BODY.with_size(7, 9).with_color(MUTED);
    canvas.text_line(head_, kHead, flow::mm(12), flow::mm(11));
    canvas.text_line("Page " + std::to_string(page) + " / " + std::to_string(count), kNumber,
                     canvas.page().width - flow::mm(12), canvas.page().height - flow::mm(7),
                     flow::HAlign::kRight);
  }

 private:
  std::string head_;
};

// The span of a school week, from its Monday to the Friday four days later, joined by an en dash.
std::string row_dates(planner::Date monday) {
  return calendar::day_month(monday) + "–" + calendar::day_month(calendar::add_days(monday, 4));
}

}  // namespace

std::string year_title(const planner::PlannerContext& context) {
  std::string canton = context.canton;
  // Keeps the raw canton code when no entry of context.cantons matches it; if a code appears
  // twice, the last match wins.
  for (const auto& [code, name] : context.cantons) {
    if (code == context.canton) canton = name;
  }
  return "Programme annuel · " + canton + " · " + calendar::school_year_label(context.year);
}

std::string year_pdf(const planner::PlannerContext& context, const planner::YearPlan& plan,
                     const BuildOptions& options) {
  static const flow::Style kLabel = SMALL.with_color(INK);
  static const flow::Style kHead = SMALL.with_face("Velumo-Bold").with_color(INK);
  const std::string title = year_title(context);

  // Worked example: landscape A4 is 297 mm wide, minus 12 + 12 mm of margins leaves 273 mm. The
  // week column takes 30 mm, so with three subject columns each gets (273 − 30) / 3 = 81 mm.
  const double text_width = flow::landscape(flow::A4).width - kMargins.left - kMargins.right;
  const double week_width = flow::mm(30);
  // At least 1, so a plan without columns still gets one "Leçons" column, the band span is never
  // zero and the width division never divides by zero.
  const std::size_t count = std::max<std::size_t>(plan.columns.size(), 1);
  flow::TableStyle style;
  style.columns = {week_width};
  for (std::size_t i = 0; i < count; ++i) {
    style.columns.push_back((text_width - week_width) / static_cast<double>(count));
  }
  style.padding = {3, 3, 4, 4};
  style.valign = flow::VAlign::kTop;
  style.outer = {0.4, LINE};
  style.inner = {0.4, LINE};
  style.header_rows = 1;
  // Allows a tall row, such as a week with several closed-day lines or many labels, to break
  // across a page boundary.
  style.split_rows = true;

  std::vector<flow::Row> rows;
  flow::Row header{flow::Cell(paragraph("Semaine", kHead)).with_background(kHeaderRow)};
  for (const planner::YearColumn& column : plan.columns) {
    header.push_back(flow::Cell(paragraph(column.label, kHead))
                         .with_background(palette_for(column.domain).tint));
  }
  // Pairs with count = 1: the header keeps the same number of cells as the body rows.
  if (plan.columns.empty()) {
    header.push_back(flow::Cell(paragraph("Leçons", kHead)).with_background(kHeaderRow));
  }
  rows.push_back(std::move(header));

  for (std::size_t r = 0; r < plan.rows.size(); ++r) {
    const planner::YearRow& row = plan.rows[r];
    // Taught weeks read "S{n} · {dates}"; holiday rows, which have no week number, show only the
    // dates. Each closed day is then added on its own line with its name and date.
    std::string week_text = row.week
                                ? "S" + std::to_string(*row.week) + " · " + row_dates(row.monday)
                                : row_dates(row.monday);
    for (const planner::ClosedDay& day : row.closed_days) {
      week_text += "\n" + day.name + " (" + calendar::day_month(day.date) + ")";
    }
    flow::Row out{flow::Cell(paragraph(week_text, kLabel)).with_background(kHeaderRow)};
    // A row without a week number is a holiday band: one cell spanning all count columns, so no
    // per-column cells follow it.
    if (!row.week) {
      out.push_back(flow::Cell(paragraph(row.band, kHead)).with_span(count).with_background(kBand));
      rows.push_back(std::move(out));
      continue;
    }
    // The position in plan.rows, band rows included. BlockPart bounds and BlockWeek::row are
    // compared against it.
    const int index = static_cast<int>(r);
    for (const planner::YearColumn& column : plan.columns) {
      std::vector<flow::BlockPtr> content;
      bool covered = false;
      for (const planner::YearBlock& block : column.blocks) {
        for (const planner::BlockPart& part : block.parts) {
          // The cell takes the domain tint if any part of any block spans this row, even when no
          // BlockWeek of that row adds a label, so a sequence shows as one coloured run.
          covered = covered || (part.first <= index && index <= part.last);
        }
        for (const planner::BlockWeek& week : block.weeks) {
          if (week.row != index) continue;
          // One paragraph per matching BlockWeek, "sequence · label" or just the sequence when the
          // label is empty. Several blocks can stack paragraphs in the same cell.
          content.push_back(paragraph(
              week.label.empty() ? block.sequence : block.sequence + " · " + week.label, kLabel));
        }
      }
      flow::Cell cell(std::move(content));
      if (covered) cell.background = palette_for(column.domain).tint;
      out.push_back(std::move(cell));
    }
    // Keeps the body row as wide as the one-column header when the plan has no columns.
    if (plan.columns.empty()) out.push_back(flow::Cell());
    rows.push_back(std::move(out));
  }

  std::vector<flow::BlockPtr> story{flow::table(std::move(rows), std::move(style))};
  auto library = fonts();
  YearDecoration decoration(title);
  return flow::render(*library, story, {flow::landscape(flow::A4), kMargins},
                      {title, "Velumo", options.creation_date}, &decoration);
}

}  // namespace velumo::pdf
