/*
 * Checks how flow tables lay out. Each test renders a short story through flow_test::render onto a
 * text area of 400 × 300 pt. It then reads the PDF back through pdf_probe as text lines, word
 * boxes or pixel colours. Most tests derive their expected positions by hand from the 14 pt body
 * leading, the cell paddings and the page height. Word positions are compared within kSlack.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/lib/flow/test_fonts.h"

namespace {

using flow::Cell;
using flow::Color;
using flow::Row;
using flow::TableStyle;
using flow_test::kBody;
using flow_test::render;

// Tolerance in points for comparing word edges read back from the PDF.
constexpr double kSlack = 0.05;

// Every cell below holds a text block in the body style, so a one-line cell is 14 pt of content.
flow::BlockPtr words(const std::string& value) { return flow::text(value, kBody); }

// Joins the numbered lines with line feeds and adds none after the last, so the text has exactly
// count lines. For example ("f", 3) gives "f1\nf2\nf3", and a count of 0 gives an empty string.
std::string numbered_lines(const std::string& prefix, int count) {
  std::string value;
  for (int i = 1; i <= count; ++i) value += prefix + std::to_string(i) + (i < count ? "\n" : "");
  return value;
}

// Two columns, 4 pt paddings: a one-line row is 22 pt high.
TableStyle two_columns() {
  // The widths 100 + 300 fill the 400 pt text area. The 22 pt row height is a 14 pt line plus 4 pt
  // of padding above and below. The other tests here show that the first two padding values pad
  // sideways and the last two pad vertically.
  TableStyle style;
  style.columns = {100, 300};
  style.padding = {4, 4, 4, 4};
  // Inner and outer rules are both 0.5 pt grey, given as {width, colour}.
  style.inner = {0.5, Color::hex("#808080")};
  style.outer = {0.5, Color::hex("#808080")};
  return style;
}

// Page 1 holds 300 − 14 − 22 = 264 pt, which is 12 rows. Later pages hold 300 − 22 = 278 pt, also
// 12 rows. So the 30 rows fall 12, 12 and 6 over exactly 3 pages.
TEST(Table, RepeatsTheHeaderRowOnEveryPageAndBreaksBetweenRows) {
  SKIP_WITHOUT_FONTS();
  auto style = two_columns();
  style.header_rows = 1;
  // Row 0 is an ordinary row. Only header_rows = 1 makes it the header that repeats.
  std::vector<Row> rows{{words("Clé"), words("Valeur")}};
  for (int i = 1; i <= 30; ++i)
    rows.push_back({words("k" + std::to_string(i)), words("v" + std::to_string(i))});
  pdf_probe::Pdf pdf(render({words("Avant"), flow::table(rows, style)}));

  // 300 pt: "Avant" (14) and the header (22) leave room for 12 rows per page.
  ASSERT_EQ(pdf.pages(), 3);
  // next_row runs across all pages, so a row lost or printed twice at a break shifts every later
  // expectation. Ending at 31 shows that rows 1 to 30 each printed once.
  int next_row = 1;
  for (int page = 1; page <= 3; ++page) {
    auto lines = pdf.raw_lines(page);
    auto header = std::find(lines.begin(), lines.end(), "Clé Valeur");
    ASSERT_NE(header, lines.end()) << "page " << page;
    // Every line after the header is taken as a data row, which holds because no page decoration
    // is passed to render.
    for (auto it = header + 1; it != lines.end(); ++it, ++next_row)
      EXPECT_EQ(*it, "k" + std::to_string(next_row) + " v" + std::to_string(next_row));
  }
  EXPECT_EQ(next_row, 31);
  // The repeated header starts at the top of the text area, as "Avant" did on page 1. The extra 4
  // pt is the cell's top padding above "Clé".
  EXPECT_NEAR(pdf.word(2, "Clé").y_max, pdf.word(1, "Avant").y_max + 4, kSlack);
}

TEST(Table, SplitsARowInsideItsCellsOnlyWhenAllowed) {
  SKIP_WITHOUT_FONTS();
  // The long row needs 40 lines (568 pt): more than a page.
  std::vector<Row> rows{{words("court"), words("valeur")},
                        {words("long"), words(numbered_lines("ligne", 40))}};
  auto style = two_columns();
  style.header_rows = 1;

  style.split_rows = true;
  pdf_probe::Pdf split(render({flow::table(rows, style)}));
  ASSERT_EQ(split.pages(), 3);
  auto page1 = split.raw_lines(1);
  // Both cells of a row start at the same top, so "long" shares a line with the first line of its
  // neighbour.
  EXPECT_EQ(page1[1], "long ligne1");
  // 300 pt less the first row (22) and the paddings (8): 19 lines.
  EXPECT_EQ(page1.back(), "ligne19");
  auto page2 = split.raw_lines(2);
  // After a split, the header repeats but the left cell "long" does not, so the continued row
  // starts with the bare "ligne20".
  EXPECT_EQ(page2[0], "court valeur");
  EXPECT_EQ(page2[1], "ligne20");

  // Without row splitting, a row that fits a page moves whole; one that does not is an error.
  style.split_rows = false;
  // 15 lines make a 218 pt row, which fits a page. The 210 pt of text before it leaves only 90 pt,
  // and after the 22 pt header that is too little, so the row starts page 2.
  rows[1][1] = words(numbered_lines("ligne", 15));
  pdf_probe::Pdf moved(
      render({flow::text(numbered_lines("f", 15), kBody), flow::table(rows, style)}));
  ASSERT_EQ(moved.pages(), 2);
  EXPECT_EQ(moved.raw_lines(2)[1], "long ligne1");
  rows[1][1] = words(numbered_lines("ligne", 40));
  // At 568 pt the row is taller than any page, so with splitting off, render throws.
  EXPECT_THROW(render({flow::table(rows, style)}), flow::LayoutError);
}

TEST(Table, KeptTogetherMovesWholeToTheNextPage) {
  SKIP_WITHOUT_FONTS();
  // 19 lines of 14 pt leave 34 pt: room for the first 22 pt row, not for both.
  std::vector<Row> rows{{words("un"), words("1")}, {words("deux"), words("2")}};
  // The same table is rendered twice, once with keep_together off and once with it on. Either way
  // the second row lands on page 2. Only where the first row lands should differ.
  for (bool keep : {false, true}) {
    auto style = two_columns();
    style.keep_together = keep;
    pdf_probe::Pdf pdf(
        render({flow::text(numbered_lines("f", 19), kBody), flow::table(rows, style)}));
    auto page1 = pdf.raw_lines(1);
    // Without keep_together, the first row fills the 34 pt left on page 1. With it, the whole
    // table starts page 2.
    EXPECT_EQ(std::find(page1.begin(), page1.end(), "un 1") != page1.end(), !keep) << keep;
    EXPECT_EQ(pdf.raw_lines(2).back(), "deux 2") << keep;
  }
}

TEST(Table, PaintsBackgroundsThenLinesSoNoRowHidesALine) {
  SKIP_WITHOUT_FONTS();
  TableStyle style;
  style.columns = {100, 100};
  // The cells hold no content, so each row is just its 10 + 10 pt vertical padding, which gives 20
  // pt rows.
  style.padding = {0, 0, 10, 10};
  style.inner = {4, Color::hex("#000000")};
  style.outer = {4, Color::hex("#00ff00")};
  // The edge is {column, width, colour}. Column 0's edge is drawn at x = 50, on top of the green
  // outer rule there.
  style.edges = {{0, 6, Color::hex("#ff00ff")}};
  const auto red = Color::hex("#ff0000"), blue = Color::hex("#0000ff");
  std::vector<Row> rows{
      {Cell().with_background(red), Cell().with_background(red)},
      {Cell().with_background(blue), Cell().with_background(blue)},
      {Cell().with_background(red).with_span(2)},
  };
  // Columns span x 50–150 and 150–250. Rows span y 40–60, 60–80 and 80–100. The probes below sit
  // in row middles, on row boundaries or on column boundaries.
  pdf_probe::Pdf pdf(render({flow::table(rows, style)}));
  auto image = pdf.image(1, 144);
  // Rows are 20 pt high from y = 40; columns start at x = 50 and 150.
  EXPECT_EQ(image->rgb(75, 50), 0xff0000u);
  EXPECT_EQ(image->rgb(75, 70), 0x0000ffu);
  // y = 60 is the boundary between rows 1 and 2. Black there means the 4 pt inner rule was painted
  // after the blue fill.
  EXPECT_EQ(image->rgb(75, 60), 0x000000u) << "the second row's fill hides the line above it";
  EXPECT_EQ(image->rgb(100, 40), 0x00ff00u);
  EXPECT_EQ(image->rgb(250, 70), 0x00ff00u);
  EXPECT_EQ(image->rgb(150, 70), 0x000000u) << "line between the cells of a row";
  // In row 3 a single cell spans both columns, so x = 150 shows its fill and no rule.
  EXPECT_EQ(image->rgb(150, 90), 0xff0000u) << "a spanning cell has no inner line";
  EXPECT_EQ(image->rgb(50, 50), 0xff00ffu) << "edge line along the first column";
  EXPECT_EQ(image->rgb(50, 90), 0xff00ffu) << "edge line runs over the full height";
}

TEST(Table, AlignsCellContentVertically) {
  SKIP_WITHOUT_FONTS();
  struct Case {
    flow::VAlign valign;
    // The three-line cell makes the row 42 pt tall. Middle alignment shifts the short line by (42
    // − 14) / 2 = 14 pt, which is one line, and bottom alignment shifts it by 28 pt, which is two
    // lines.
    double lines_down;  // of the short cell's line, next to a three-line cell
  };
  const Case cases[] = {
      {flow::VAlign::kTop, 0}, {flow::VAlign::kMiddle, 1}, {flow::VAlign::kBottom, 2}};
  for (const auto& c : cases) {
    auto style = two_columns();
    style.valign = c.valign;
    pdf_probe::Pdf pdf(render({flow::table({{words("a\nb\nc"), words("seul")}}, style)}));
    EXPECT_NEAR(pdf.word(1, "seul").y_max - pdf.word(1, "a").y_max, c.lines_down * 14, kSlack);
  }
}

TEST(Table, NestsTablesInStacksAndCentresThem) {
  SKIP_WITHOUT_FONTS();
  TableStyle inner;
  inner.columns = {100};
  inner.align = flow::HAlign::kCenter;
  // A table used as a block, to be stacked inside another table's cell.
  auto card = flow::table({{words("carte")}}, inner);
  TableStyle outer;
  outer.columns = {200};
  outer.padding = {10, 10, 0, 0};
  pdf_probe::Pdf pdf(
      render({flow::table({{Cell({words("haut"), flow::space(6), card, words("bas")})}}, outer)}));
  EXPECT_EQ(pdf.raw_lines(1), (std::vector<std::string>{"haut", "carte", "bas"}));
  // The cell's content is 180 pt wide from x = 60: the card starts 40 pt further.
  EXPECT_NEAR(pdf.word(1, "carte").x_min, 100, 0.5);
  // The card's text sits one 14 pt line plus the 6 pt space below "haut".
  EXPECT_NEAR(pdf.word(1, "carte").y_max - pdf.word(1, "haut").y_max, 14 + 6, kSlack);
}

// Constructs flow::Table directly without rendering, so no fonts are needed and the test is never
// skipped.
TEST(Table, RefusesAnInconsistentShape) {
  auto block = flow::space(1);
  // Builds a style that sets only its column widths.
  auto style = [](std::vector<double> columns) {
    TableStyle s;
    s.columns = std::move(columns);
    return s;
  };
  auto with_edge = style({10, 10});
  // An edge on column 2 of a two-column table refers to a column that does not exist.
  with_edge.edges = {{2, 1, {}}};
  auto with_header = style({10});
  with_header.header_rows = 2;
  struct Case {
    const char* what;
    std::vector<Row> rows;
    TableStyle style;
  };
  // Each case breaks exactly one shape rule, so the message names the rule that must throw.
  const Case cases[] = {
      {"no columns", {}, style({})},
      {"zero width", {{block}}, style({0})},
      {"row too short", {{block}}, style({10, 10})},
      {"row too long", {{block, block}}, style({10})},
      {"span too wide", {{Cell(block).with_span(3)}}, style({10, 10})},
      {"edge beyond the columns", {{block, block}}, with_edge},
      {"more header rows than rows", {{block}}, with_header},
  };
  for (const auto& c : cases)
    EXPECT_THROW(flow::Table(c.rows, c.style), std::invalid_argument) << c.what;
}

}  // namespace
