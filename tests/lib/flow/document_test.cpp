#include <glib.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "tests/lib/flow/test_fonts.h"

namespace {

using flow_test::kBody;

TEST(Document, PageSizesAndDocumentInformation) {
  SKIP_WITHOUT_FONTS();
  struct Case {
    flow::PageSize size;
    const char* expected;
  };
  const Case cases[] = {
      {flow::A4, "595.276 x 841.89 pts (A4)"},
      {flow::landscape(flow::A4), "841.89 x 595.276 pts (A4)"},
      {{300, 200}, "300 x 200 pts"},
  };
  for (const auto& c : cases) {
    pdf_probe::Pdf pdf(flow::render(flow_test::fonts(), {flow::text("x", kBody)},
                                    {c.size, {10, 10, 10, 10}},
                                    {"Leçon « essai » · 1", "Équipe", "2026-01-02T03:04:05"}));
    auto info = pdf.info();
    EXPECT_EQ(info["Page size"], c.expected);
    EXPECT_EQ(info["Title"], "Leçon « essai » · 1");
    EXPECT_EQ(info["Author"], "Équipe");
    EXPECT_EQ(info["Pages"], "1");
  }
}

TEST(Document, EmbedsSubsetsOfTheFacesItUses) {
  SKIP_WITHOUT_FONTS();
  pdf_probe::Pdf pdf(flow_test::render(
      {flow::text("normal", kBody), flow::text("gras", kBody.with_face("Sans-Bold"))}));
  auto fonts = pdf.fonts();
  ASSERT_EQ(fonts.size(), 2u);
  std::string all = fonts[0] + "\n" + fonts[1];
  EXPECT_NE(all.find("+LiberationSans-Bold "), std::string::npos) << all;
  EXPECT_NE(all.find("+LiberationSans "), std::string::npos) << all;
  for (const auto& row : fonts) EXPECT_NE(row.find("yes yes"), std::string::npos) << row;
}

TEST(Document, DecoratesEveryPageWithTheFinalCount) {
  SKIP_WITHOUT_FONTS();
  std::string value;
  for (int i = 0; i < 60; ++i) value += "ligne\n";
  flow_test::Numbers numbers;
  pdf_probe::Pdf pdf(
      flow_test::render({flow::text(value, kBody)}, flow_test::small_page(), &numbers));
  ASSERT_EQ(pdf.pages(), 3);
  for (int page = 1; page <= 3; ++page)
    EXPECT_EQ(pdf.raw_lines(page).back(), std::to_string(page) + " / 3");
  // Right-aligned on x = 480, baseline 20 pt above the bottom edge (a word's box ends at the
  // face's descent, 0.212 em, below the baseline).
  EXPECT_NEAR(pdf.words(3).back().x_max, 480, 0.05);
  EXPECT_NEAR(pdf.words(3).back().y_max, 380 + 2.12, 0.05);

  pdf_probe::Pdf empty(flow_test::render({}, flow_test::small_page(), &numbers));
  EXPECT_EQ(empty.raw_lines(1), std::vector<std::string>{"1 / 1"});
}

TEST(Document, MarginsLeavingNoTextAreaAreRefused) {
  SKIP_WITHOUT_FONTS();
  EXPECT_THROW(flow_test::render({}, {{100, 100}, {60, 60, 0, 0}}), flow::LayoutError);
}

// Text shaping state corrupts the heap when threads share it (GLib warns, then crashes);
// each thread must get its own and the documents must come out exactly as they do alone.
TEST(Document, ConcurrentRenderingsMatchTheirReferencesByteForByte) {
  SKIP_WITHOUT_FONTS();
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
  auto story_of = [](int variant) {
    std::string value;
    for (int i = 0; i < 40 + variant * 15; ++i) value += "mot" + std::to_string(i * variant) + " ";
    flow::TableStyle style;
    style.columns = {150, 250};
    style.header_rows = 1;
    style.split_rows = true;
    style.inner = {0.3, flow::Color::hex("#d7e0e4")};
    std::vector<flow::Row> rows{{flow::text("En-tête", kBody), flow::text("Valeur", kBody)}};
    for (int i = 0; i < 12; ++i)
      rows.push_back({flow::text("clé", kBody.with_face("Sans-Bold")), flow::text(value, kBody)});
    return std::vector<flow::BlockPtr>{flow::text("Titre " + std::to_string(variant), kBody),
                                       flow::table(rows, style)};
  };
  constexpr int kVariants = 3;
  std::vector<std::string> references;
  flow_test::Numbers numbers;
  for (int v = 0; v < kVariants; ++v)
    references.push_back(flow_test::render(story_of(v), flow_test::small_page(), &numbers));
  ASSERT_GT(pdf_probe::Pdf(references[2]).pages(), 2);

  constexpr int kThreads = 8, kRounds = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  std::latch start(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      flow_test::Numbers own;
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        int v = (t + r) % kVariants;
        if (flow_test::render(story_of(v), flow_test::small_page(), &own) != references[v])
          ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// A server renders each export on the thread of its connection, and connections come and go:
// a new thread must find a font map ready rather than build one (fonts opened again, caches
// filled again), and the document must not change for it.
TEST(Document, ThreadsInTurnShareOneFontMap) {
  SKIP_WITHOUT_FONTS();
  const std::vector<flow::BlockPtr> story = {flow::text("Une ligne, puis une autre.", kBody)};
  const std::string reference = flow_test::render(story, flow_test::small_page());
  const std::size_t built = flow_test::fonts().font_maps_built();
  for (int t = 0; t < 12; ++t) {
    std::string rendered;
    std::thread([&] { rendered = flow_test::render(story, flow_test::small_page()); }).join();
    EXPECT_EQ(rendered, reference) << "thread " << t;
  }
  EXPECT_EQ(flow_test::fonts().font_maps_built(), built);
}

// A document of parts: each part opens a page of its own size, the decoration counts through
// all of them, and the outline leads to each part's first page with the nesting asked for.
TEST(Composer, PartsKeepTheirPagesSizesAndOutline) {
  SKIP_WITHOUT_FONTS();
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "ligne " + std::to_string(i) + "\n";
  const flow::PageSetup wide{{500, 400}, {50, 50, 40, 60}};
  const flow::PageSetup tall{{400, 500}, {50, 50, 40, 60}};

  flow::Composer composer(flow_test::fonts());
  EXPECT_EQ(composer.count_pages({flow::text(long_text, kBody)}, wide), 2);
  EXPECT_EQ(composer.pages(), 0);  // counting keeps nothing
  EXPECT_EQ(composer.add({{flow::text("suite", kBody)}, tall, {{"Suite", 0}, {"Détail", 1}}, ""}),
            1);
  EXPECT_EQ(composer.add({{flow::text(long_text, kBody)}, wide, {{"Début", 0}}, "Titre"}, 0), 2);
  EXPECT_EQ(composer.add({{}, tall, {{"Fin", 1}}, ""}), 1);  // an empty story: one blank page
  EXPECT_EQ(composer.pages(), 4);
  flow_test::Numbers numbers;
  const std::string bytes = composer.render({"Parties", "Tests", "2026-01-02T03:04:05"}, &numbers);
  pdf_probe::Pdf pdf(bytes);

  ASSERT_EQ(pdf.pages(), 4);
  EXPECT_EQ(pdf.page_sizes(), (std::vector<std::string>{"500 x 400 pts", "500 x 400 pts",
                                                        "400 x 500 pts", "400 x 500 pts"}));
  EXPECT_EQ(pdf.raw_lines(1).front(), "ligne 0");
  EXPECT_EQ(pdf.raw_lines(3).front(), "suite");
  for (int page = 1; page <= 4; ++page)
    EXPECT_EQ(pdf.raw_lines(page).back(), std::to_string(page) + " / 4");
  // Drawn at the bottom right of each page's own size.
  EXPECT_NEAR(pdf.words(3).back().x_max, 380, 0.05);
  EXPECT_NEAR(pdf.words(2).back().x_max, 480, 0.05);

  using Entry = pdf_probe::Pdf::OutlineEntry;
  EXPECT_EQ(pdf.outline(), (std::vector<Entry>{
                               {0, 1, "Début"}, {0, 3, "Suite"}, {1, 3, "Détail"}, {1, 4, "Fin"}}));
  // Page labels: the part's own, else the page number.
  EXPECT_NE(bytes.find("/PageLabels"), std::string::npos);
  EXPECT_NE(bytes.find("/P (Titre)"), std::string::npos);
  // cairo writes a run of numeric labels as decimal numbering from its first page.
  EXPECT_NE(bytes.find("0 << /P (Titre) >>"), std::string::npos);
  EXPECT_NE(bytes.find("1 << /P (Titre) >>"), std::string::npos);
  EXPECT_NE(bytes.find("2 << /S /D /St 3 >>"), std::string::npos);
}

// A single story still makes the document it made before parts existed: no outline, no
// labels, one page size.
TEST(Composer, ASingleStoryHasNeitherOutlineNorLabels) {
  SKIP_WITHOUT_FONTS();
  const std::string bytes = flow_test::render({flow::text("x", kBody)});
  EXPECT_EQ(bytes.find("/Outlines"), std::string::npos);
  EXPECT_EQ(bytes.find("/PageLabels"), std::string::npos);
  EXPECT_TRUE(pdf_probe::Pdf(bytes).outline().empty());
}

}  // namespace
