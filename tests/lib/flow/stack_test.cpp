/*
 * Tests how a story of stacked blocks breaks across pages: headings kept with the next block move
 * with it, spacing that does not fit at a page end is dropped, and a block taller than an empty
 * page raises LayoutError. Each test renders its story on the default page and reads it back
 * through pdf_probe, locating lines with page_of.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/lib/flow/test_fonts.h"

namespace {

using flow_test::kBody;
using flow_test::render;

// `count` lines of 14 pt, one word each; the text area is 300 pt high (21 lines).
flow::BlockPtr filler(int count) {
  std::string value;
  // No newline after the last line, so filler(3) gives "f1\nf2\nf3": three lines, with no empty
  // fourth one.
  for (int i = 1; i <= count; ++i) value += "f" + std::to_string(i) + (i < count ? "\n" : "");
  return flow::text(value, kBody);
}

// Returns the first page holding `line` as a whole raw line, or 0 when no page does.
int page_of(const pdf_probe::Pdf& pdf, const std::string& line) {
  for (int page = 1; page <= pdf.pages(); ++page) {
    auto lines = pdf.raw_lines(page);
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) return page;
  }
  return 0;
}

TEST(Stack, KeepsAHeadingWithWhatFollowsIt) {
  SKIP_WITHOUT_FONTS();
  auto heading = kBody.with_keep_with_next();
  auto paragraph = flow::text("corps un\ncorps deux", kBody);
  struct Case {
    const char* what;
    std::vector<flow::BlockPtr> story;
    int heading_page, body_page;
  };
  // With 21 lines a page, filler(20) leaves one free line and filler(19) leaves two. The 4 pt
  // space fits after filler(19): 19×14 + 14 + 4 + 14 = 298 ≤ 300. After filler(20) it needs 312.
  const Case cases[] = {
      {"room for the heading only", {filler(20), flow::text("Titre", heading), paragraph}, 2, 2},
      {"room for the heading and a line",
       {filler(19), flow::text("Titre", heading), paragraph},
       1,
       1},
      {"two kept blocks in a row",
       {filler(19), flow::text("Titre", heading), flow::text("Sous-titre", heading), paragraph},
       2,
       2},
      {"a space between them fits",
       {filler(19), flow::text("Titre", heading), flow::space(4), paragraph},
       1,
       1},
      {"a space between them does not",
       {filler(20), flow::text("Titre", heading), flow::space(4), paragraph},
       2,
       2},
  };
  for (const auto& c : cases) {
    pdf_probe::Pdf pdf(render(c.story));
    EXPECT_EQ(page_of(pdf, "Titre"), c.heading_page) << c.what;
    EXPECT_EQ(page_of(pdf, "corps un"), c.body_page) << c.what;
  }
}

// At the top of a page, keeping a heading with a block that needs a page of its own would
// leave nothing on the page; the heading then stays alone instead of failing the document.
TEST(Stack, KeepGivesWayAtThePageTop) {
  SKIP_WITHOUT_FONTS();
  flow::TableStyle style;
  style.columns = {200};
  // 21 lines take 294 pt, so with the 14 pt heading above it the table cannot share the first
  // page.
  auto tall = flow::table({{flow::Cell(filler(21))}}, style);
  pdf_probe::Pdf pdf(render({flow::text("Titre", kBody.with_keep_with_next()), tall}));
  EXPECT_EQ(pdf.pages(), 2);
  EXPECT_EQ(page_of(pdf, "Titre"), 1);
  EXPECT_EQ(page_of(pdf, "f1"), 2);
}

TEST(Stack, SpaceThatDoesNotFitIsDroppedAtThePageEnd) {
  SKIP_WITHOUT_FONTS();
  // filler(21) leaves 6 pt, less than the 10 pt space, so "après" opens page 2 at the height of
  // f1.
  pdf_probe::Pdf pdf(render({filler(21), flow::space(10), flow::text("après", kBody)}));
  ASSERT_EQ(pdf.pages(), 2);
  EXPECT_NEAR(pdf.word(2, "après").y_max, pdf.word(1, "f1").y_max, 0.05);
}

TEST(Stack, BlockTallerThanAnEmptyPageFailsTheLayout) {
  SKIP_WITHOUT_FONTS();
  flow::TableStyle style;
  style.columns = {200};
  // 30 lines need 420 pt against a 300 pt text area.
  auto tall = flow::table({{flow::Cell(filler(30))}}, style);
  EXPECT_THROW(render({tall}), flow::LayoutError);
}

}  // namespace
