/*
 * Checks how flow lays out plain text blocks in the 10 pt body style with a 14 pt leading, on a
 * text area that spans x 50–450 and is 300 pt tall. It covers markup printed literally, forced
 * line breaks, wrapping, splitting over-long words, page breaks between lines, and the space
 * before and after blocks. Layout is checked through word boxes read back from the PDF. Vertical
 * gaps are measured between the tops of word boxes on different lines.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/lib/flow/test_fonts.h"

namespace {

using flow_test::kBody;
using flow_test::render;

// Words whose boxes come from one baseline share their bottom edge; lines are `leading` apart.
constexpr double kSlack = 0.05;

// Text that looks like markup or entities must appear as written.
TEST(Text, PrintsMarkupCharactersLiterally) {
  SKIP_WITHOUT_FONTS();
  const std::string cases[] = {
      "a < b & c > d",
      "<b>gras</b> &amp; <span foreground=\"red\">rouge</span>",
      "&lt;i&gt; <<< &&& >>>",
  };
  for (const auto& value : cases) {
    pdf_probe::Pdf pdf(render({flow::text(value, kBody)}));
    EXPECT_EQ(pdf.raw_lines(1), std::vector<std::string>{value});
    // A single embedded font shows that no bold or coloured span was applied.
    EXPECT_EQ(pdf.fonts().size(), 1u) << "markup changed the face of " << value;
  }
}

TEST(Text, LineFeedsAndCrLfForceBreaks) {
  SKIP_WITHOUT_FONTS();
  struct Case {
    std::string value;
    int pitch;  // lines from "un" down to "deux"
  };
  // CR LF counts as one break, just as LF does, and each blank line adds one leading. The last
  // case mixes both kinds of break and ends with a trailing one that adds no visible line.
  const Case cases[] = {
      {"un\ndeux", 1},       {"un\r\ndeux", 1},       {"un\n\ndeux", 2},
      {"un\r\n\r\ndeux", 2}, {"un\r\n\ndeux\r\n", 2},
  };
  for (const auto& c : cases) {
    pdf_probe::Pdf pdf(render({flow::text(c.value, kBody)}));
    EXPECT_EQ(pdf.raw_lines(1), (std::vector<std::string>{"un", "deux"})) << c.value;
    double gap = pdf.word(1, "deux").y_max - pdf.word(1, "un").y_max;
    EXPECT_NEAR(gap, c.pitch * kBody.leading, kSlack) << c.value;
  }
}

TEST(Text, WrapsAtWordsWithinTheWidthAtAFixedLeading) {
  SKIP_WITHOUT_FONTS();
  std::string value;
  std::vector<std::string> expected;
  // Because 37 and 1000 share no factor, i·37 mod 1000 is distinct for every i below 120, so every
  // word is unique and the order check means something. Every seventh word is followed by two
  // spaces, which must not produce an extra word.
  for (int i = 0; i < 120; ++i) {
    expected.push_back("mot" + std::to_string(i * 37 % 1000));
    value += expected.back() + (i % 7 == 0 ? "  " : " ");
  }
  pdf_probe::Pdf pdf(render({flow::text(value, kBody)}));
  auto words = pdf.words(1);
  ASSERT_EQ(words.size(), expected.size());
  double first_baseline = words.front().y_max;
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].text, expected[i]);
    EXPECT_GE(words[i].x_min, 50 - kSlack);
    EXPECT_LE(words[i].x_max, 450 + kSlack);
    // Every baseline must lie a whole number of 14 pt lines below the first one.
    double lines_down = (words[i].y_max - first_baseline) / kBody.leading;
    EXPECT_NEAR(lines_down, std::round(lines_down), kSlack / kBody.leading);
  }
  // More than three lines down shows that the text actually wrapped.
  EXPECT_GT(words.back().y_max - first_baseline, 3 * kBody.leading);
}

TEST(Text, BreaksAWordLongerThanTheLine) {
  SKIP_WITHOUT_FONTS();
  // 150 letters 'm' at 10 pt are wider than 400 pt, so the word is cut into pieces. Joining the
  // pieces must give back every character.
  pdf_probe::Pdf pdf(render({flow::text(std::string(150, 'm'), kBody)}));
  auto words = pdf.words(1);
  ASSERT_GT(words.size(), 1u);
  std::string joined;
  for (const auto& w : words) {
    EXPECT_LE(w.x_max, 450 + kSlack);
    joined += w.text;
  }
  EXPECT_EQ(joined, std::string(150, 'm'));
}

TEST(Text, SplitsBetweenLinesAtPageBreaks) {
  SKIP_WITHOUT_FONTS();
  std::string value;
  // Builds 50 lines; pop_back then drops the final line feed.
  for (int i = 1; i <= 50; ++i) value += "L" + std::to_string(i) + "\n";
  value.pop_back();
  flow_test::Numbers numbers;
  // 300 / 14 gives 21 lines per page. So page 1 holds L1–L21, page 2 holds L22–L42 (index 20) and
  // page 3 holds L43–L50.
  pdf_probe::Pdf pdf(render({flow::text(value, kBody)}, flow_test::small_page(), &numbers));

  // 300 pt of text area hold 21 lines of 14 pt.
  ASSERT_EQ(pdf.pages(), 3);
  auto page2 = pdf.raw_lines(2);
  EXPECT_EQ(page2.front(), "L22");
  EXPECT_EQ(page2[20], "L42");
  // The page number drawn by Numbers comes out as the last raw line of the page.
  EXPECT_EQ(page2.back(), "2 / 3");
  EXPECT_EQ(pdf.raw_lines(3).front(), "L43");
  // A continued text starts at the top of the text area, like the first line of the document.
  EXPECT_NEAR(pdf.word(2, "L22").y_max, pdf.word(1, "L1").y_max, kSlack);
}

TEST(Text, SpaceBeforeAndAfterSeparateBlocksAndVanishAtTheTop) {
  SKIP_WITHOUT_FONTS();
  // The first argument is the space before a block and the second the space after it, as the gaps
  // below show.
  auto spaced = kBody.with_space(20, 8);
  pdf_probe::Pdf pdf(render({flow::text("premier", spaced), flow::text("second", spaced),
                             flow::text("troisième", kBody)}));
  double top = pdf.word(1, "premier").y_max;
  // The 8 pt after "premier" and the 20 pt before "second" add up rather than merge.
  EXPECT_NEAR(pdf.word(1, "second").y_max - top, 14 + 8 + 20, kSlack);
  // "troisième" has no space before it, so only the 8 pt after "second" separates them.
  EXPECT_NEAR(pdf.word(1, "troisième").y_max - top, 2 * 14 + 8 + 20 + 8, kSlack);

  pdf_probe::Pdf plain(render({flow::text("premier", kBody)}));
  // A block at the top of the page drops its space before, so "premier" sits where an unspaced
  // block would.
  EXPECT_NEAR(plain.word(1, "premier").y_max, top, kSlack);
}

}  // namespace
