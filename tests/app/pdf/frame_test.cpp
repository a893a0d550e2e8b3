/*
 * Checks the page-building blocks that PDF exports share. display_text turns empty values into an
 * em dash. Paragraphs, headings and label/value rows are laid out and broken across pages by
 * build_pdf, which also sets page size, document info and a numbered footer. FontLoader loads the
 * font faces once and shares them across threads. Layout tests render with build_pdf and inspect
 * the result through pdf_probe, by text lines, word boxes or pixels.
 */
#include "app/pdf/frame.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/pdf/fonts.h"
#include "tests/app/pdf/pdf_test_util.h"

namespace {

using nlohmann::ordered_json;
using pdf_test::kFixedDate;
using namespace velumo::pdf;

TEST(Paragraph, ShowsAnEmDashForNothing) {
  struct Case {
    ordered_json value;
    std::string shown;
  };
  // Null, empty string, zero of either number type and false show an em dash. A blank string, the
  // string "0", negative numbers and CR/LF text show as they are.
  const Case cases[] = {
      {nullptr, "—"},       {"", "—"},  {0, "—"}, {0.0, "—"},         {false, "—"},
      {"   ", "   "},       {"0", "0"}, {3, "3"}, {"Texte", "Texte"}, {-2, "-2"},
      {"a\r\nb", "a\r\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_text(c.value), c.shown) << c.value.dump();
}

TEST(Paragraph, PrintsTextLiterallyWithItsLineBreaks) {
  SKIP_WITHOUT_FONTS();
  // Markup-like text must print literally. paragraph() with no value shows an em dash, and "   "
  // prints no word.
  pdf_probe::Pdf pdf(build_pdf({paragraph("a < b & c > d <b>x</b>"), paragraph("   "),
                                paragraph("un\r\ndeux\nquatre"), paragraph()},
                               "Essai", A4_PORTRAIT, kFixedDate));
  EXPECT_EQ(pdf.raw_lines(1), (std::vector<std::string>{"a < b & c > d <b>x</b>", "un", "deux",
                                                        "quatre", "—", "1 / 1"}));
  // The blank value keeps its line: "un" sits two lines below the first paragraph.
  EXPECT_NEAR(pdf.word(1, "un").y_max - pdf.word(1, "a").y_max, 24, 0.05);
  // CR/LF counts as a single break, 12 pt apart like plain LF.
  EXPECT_NEAR(pdf.word(1, "quatre").y_max - pdf.word(1, "deux").y_max, 12, 0.05);
}

TEST(BuildPdf, PageGeometryInformationAndFaces) {
  SKIP_WITHOUT_FONTS();
  struct Case {
    flow::PageSize size;
    const char* page_size;
    double right_edge;
  };
  const Case cases[] = {{A4_PORTRAIT, "595.276 x 841.89 pts (A4)", flow::mm(210)},
                        {A4_LANDSCAPE, "841.89 x 595.276 pts (A4)", flow::mm(297)}};
  for (const auto& c : cases) {
    std::string bytes = build_pdf({paragraph("Texte"), heading("Titre", INK)}, "Leçon « essai »",
                                  c.size, kFixedDate);
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    pdf_probe::Pdf pdf(bytes);
    auto info = pdf.info();
    EXPECT_EQ(info["Page size"], c.page_size);
    EXPECT_EQ(info["Title"], "Leçon « essai »");
    EXPECT_EQ(info["Author"], "Velumo");

    auto fonts = pdf.fonts();
    ASSERT_EQ(fonts.size(), 2u);
    for (const auto& row : fonts) EXPECT_NE(row.find("yes yes"), std::string::npos) << row;

    // Text starts at the left margin; the page number ends 12 mm from the right edge on a
    // baseline 7 mm above the bottom (its box reaches 0.212 em below the baseline).
    EXPECT_NEAR(pdf.word(1, "Texte").x_min, flow::mm(12), 0.05);
    auto words = pdf.words(1);
    EXPECT_EQ(words.back().text, "1");
    EXPECT_NEAR(words.back().x_max, c.right_edge - flow::mm(12), 0.05);
    double page_height = c.size.height;
    // Portrait worked number: 841.89 - 19.84 (7 mm) + 1.48 (0.212 × 7) gives a y_max of about
    // 823.53.
    EXPECT_NEAR(words.back().y_max, page_height - flow::mm(7) + 0.212 * 7, 0.05);
  }
}

TEST(BuildPdf, NumbersEveryPageWithTheCount) {
  SKIP_WITHOUT_FONTS();
  std::string value;
  for (int i = 0; i < 150; ++i) value += "ligne\n";
  // At 12 pt, the 776.7 pt text area holds about 64 lines, so 150 lines fill 64 + 64 + 22 across
  // three pages.
  pdf_probe::Pdf pdf(build_pdf({paragraph(value)}, "Essai", A4_PORTRAIT, kFixedDate));
  ASSERT_EQ(pdf.pages(), 3);
  for (int page = 1; page <= 3; ++page)
    EXPECT_EQ(pdf.raw_lines(page).back(), std::to_string(page) + " / 3");
}

// The text area is 274 mm (776.7 pt) high. After n lines of 12 pt, a heading needs 4 mm +
// 16 pt and a one-line label/value row 2 mm + 24 pt more.
TEST(Heading, MovesToTheNextPageWithTheBlockThatFollows) {
  SKIP_WITHOUT_FONTS();
  struct Case {
    int filler_lines;
    int heading_page;
  };
  // With 59 lines, 708 pt + 27.3 (heading) + 29.7 (row) is about 765 pt, which fits page 1. With
  // 62 lines, 744 + 27.3 alone would fit, but the row brings the total to about 801 pt, so the
  // heading moves to page 2 with its row.
  const Case cases[] = {{59, 1}, {62, 2}};
  for (const auto& c : cases) {
    std::string filler;
    for (int i = 0; i < c.filler_lines; ++i) filler += "f" + std::to_string(i) + "\n";
    // Drops the trailing newline so the filler is exactly n lines.
    filler.pop_back();
    pdf_probe::Pdf pdf(build_pdf(
        {paragraph(filler), heading("Section", INK), field_rows({{"CLÉ", "valeur"}}, INK, LINE)},
        "Essai", A4_PORTRAIT, kFixedDate));
    EXPECT_EQ(pdf_test::page_of(pdf, "Section"), c.heading_page) << c.filler_lines;
    EXPECT_EQ(pdf_test::page_of(pdf, "CLÉ valeur"), c.heading_page) << c.filler_lines;
  }
}

TEST(FieldRows, RowTallerThanAPageSplitsInsideItsCells) {
  SKIP_WITHOUT_FONTS();
  std::string value;
  for (int i = 1; i <= 100; ++i) value += "v" + std::to_string(i) + "\n";
  value.pop_back();
  pdf_probe::Pdf pdf(
      build_pdf({field_rows({{"COURT", ""}, {"LONG", value}, {"APRÈS", 7}}, INK, LINE)}, "Essai",
                A4_PORTRAIT, kFixedDate));
  ASSERT_EQ(pdf.pages(), 2);
  auto first = pdf.raw_lines(1);
  // An empty value shows an em dash in its cell.
  EXPECT_EQ(first[0], "COURT —");
  EXPECT_EQ(first[1], "LONG v1");
  auto second = pdf.raw_lines(2);
  // Page 1 holds COURT, "LONG v1", v2 up to vk, then the footer, so its size is k + 2 and page 2
  // must start at v(k+1).
  EXPECT_EQ(second[0], "v" + std::to_string(first.size() - 1)) << "continues where page 1 ends";
  EXPECT_TRUE(pdf_test::contains(second, "APRÈS 7"));
  EXPECT_TRUE(pdf_test::contains(second, "v100"));
}

TEST(FieldRows, ColumnsPaddingsAndLabelBackground) {
  SKIP_WITHOUT_FONTS();
  const auto background = flow::Color::hex("#ff0000");
  pdf_probe::Pdf pdf(build_pdf({field_rows({{"CLÉ", "valeur"}}, INK, background)}, "Essai",
                               A4_PORTRAIT, kFixedDate));
  double left = flow::mm(12), top = flow::mm(10);
  // The label cell text is inset 7 pt; the value column starts 38 mm to the right of the left
  // margin.
  EXPECT_NEAR(pdf.word(1, "CLÉ").x_min, left + 7, 0.05);
  EXPECT_NEAR(pdf.word(1, "valeur").x_min, left + flow::mm(38) + 7, 0.05);
  auto image = pdf.image(1, 144);
  EXPECT_EQ(image->rgb(left + flow::mm(20), top + 3), 0xff0000u);
  EXPECT_EQ(image->rgb(left + flow::mm(100), top + 3), 0xffffffu);
  // 26 pt below the top lies past the 24 pt row, back on white page.
  EXPECT_EQ(image->rgb(left + flow::mm(20), top + 26), 0xffffffu) << "row is 24 pt high";
}

TEST(FontLoader, LoadsOnceAndRetriesAfterAFailure) {
  SKIP_WITHOUT_FONTS();
  velumo::support::TempDir dir("flow-test-");
  FontLoader loader(dir.path());
  // An empty font directory throws, and the failure is not cached.
  EXPECT_THROW(loader.get(), flow::FontError);
  for (std::size_t i = 0; i + 1 < FONT_FILES.size(); ++i)
    std::filesystem::copy_file(FONT_DIR / FONT_FILES[i].file, dir.path() / FONT_FILES[i].file);
  EXPECT_THROW(loader.get(), flow::FontError) << "the bold italic face is still missing";
  std::filesystem::copy_file(FONT_DIR / FONT_FILES[3].file, dir.path() / FONT_FILES[3].file);

  std::vector<std::shared_ptr<const flow::FontLibrary>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = loader.get(); });
  for (auto& t : threads) t.join();
  for (const auto& library : seen) {
    ASSERT_EQ(library, seen[0]);
    EXPECT_TRUE(library->has_face("Velumo-BoldItalic"));
    EXPECT_EQ(library->family_member("Velumo", true, false), "Velumo-Bold");
  }
  std::filesystem::remove(dir.path() / FONT_FILES[3].file);
  // Removing a font file later changes nothing, because the loaded library is reused.
  EXPECT_EQ(loader.get(), seen[0]) << "loaded once, never again";
}

}  // namespace
