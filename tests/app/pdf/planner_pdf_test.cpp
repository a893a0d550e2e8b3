/*
 * Checks planner_pdf, which draws one PlannerContext week as a landscape A4 grid made of a period
 * column and five day columns. Contexts are built by hand: week() gives open days with empty cells
 * for the chosen settings, and placement() and place() put cards into cells. column_words picks
 * one column's words by x position against the layout's measurements, so a test can check what a
 * day holds without relying on line order. The tests cover half-day settings, closures, card
 * layout and colours, lessons to place, warnings, page breaks and the refusal of a short week.
 */
#include "app/pdf/planner_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/app/pdf/pdf_test_util.h"

namespace {

using namespace std::chrono;
using pdf_test::kFixedDate;
using velumo::planner::Date;
using velumo::planner::Placement;
using velumo::planner::PlannerContext;
using velumo::planner::PlannerSettings;

// kDays and kNames are read by the same index, from 0 for Monday to 4 for Friday.
const char* const kDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday"};
const char* const kNames[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi"};

// A week of Vaud 2026 (week 2, Monday 24 August) with the default settings, nothing placed
// and no day closed.
PlannerContext week(PlannerSettings settings = {}) {
  PlannerContext c;
  c.year = 2026;
  c.week = 2;
  c.settings = settings;
  c.canton = "vd";
  c.cantons = {{"vd", "Vaud"}, {"fr", "Fribourg"}};
  c.monday = Date{2026y, August, 24d};
  c.friday = Date{2026y, August, 28d};
  for (int i = 0; i < 5; ++i) {
    c.days.push_back({kDays[i], kNames[i], Date{sys_days(c.monday) + days(i)}});
    // An empty closure name leaves the day open. Tests set a name through closures[i].second.
    c.closures.emplace_back(kDays[i], "");
    // Periods are numbered on from the morning into the afternoon, so the default settings give
    // periods 1 to 6 in each day.
    for (int p = 1; p <= settings.morning + settings.afternoon; ++p)
      c.cells.push_back({kDays[i], p, {}});
  }
  return c;
}

Placement placement(std::string sequence, std::optional<long long> number,
                    std::string domain = "maths") {
  Placement p;
  p.sequence = std::move(sequence);
  p.number = number;
  p.domain = std::move(domain);
  return p;
}

// The placement is appended to every cell of that day and period. When no such cell exists,
// because the period lies beyond the settings, the placement is dropped.
void place(PlannerContext& c, const std::string& day, int period, Placement p) {
  for (auto& cell : c.cells)
    if (cell.day == day && cell.period == period) cell.placements.push_back(std::move(p));
}

// Page layout: the grid starts at 12 mm, its first column is 23 mm wide, each day 50 mm.
double column_left(int column) {
  // Column 0 starts at 12 mm and day column n at 12 + 23 + 50 × (n − 1) mm, so Wednesday, column
  // 3, starts at 135 mm. The next column's left edge serves as the right edge, which gives 285 mm
  // for Friday.
  return column == 0 ? flow::mm(12) : flow::mm(12 + 23 + 50 * (column - 1));
}

// The words of one grid column on a page, top to bottom (below the date line of page 1).
std::vector<std::string> column_words(const pdf_probe::Pdf& pdf, int page, int column) {
  auto words = pdf.words(page);
  // The last Du word sets the top. On pages without the date line it stays 0, and the column is
  // read from the top of the page.
  double top = 0;
  for (const auto& w : words)
    if (w.text == "Du") top = w.y_max;
  std::vector<pdf_probe::Pdf::Word> inside;
  double left = column_left(column), right = column_left(column + 1);
  for (const auto& w : words)
    if (w.x_min >= left && w.x_min < right && w.y_min > top && w.y_max < flow::mm(210 - 13))
      inside.push_back(w);
  // Words within 0.5 pt of each other in height count as one row, and the stable sort keeps
  // pdftotext's order inside a row.
  std::stable_sort(inside.begin(), inside.end(),
                   [](const auto& a, const auto& b) { return a.y_min < b.y_min - 0.5; });
  std::vector<std::string> out;
  for (const auto& w : inside) out.push_back(w.text);
  return out;
}

long count(const std::vector<std::string>& words, const std::string& word) {
  return std::count(words.begin(), words.end(), word);
}

TEST(PlannerPdf, DefaultWeekTitleDatesAndRows) {
  SKIP_WITHOUT_FONTS();
  pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(week(), kFixedDate));
  auto info = pdf.info();
  EXPECT_EQ(info["Page size"], "841.89 x 595.276 pts (A4)");
  EXPECT_EQ(info["Title"], "Semaine scolaire 2 · Vaud · 2026–2027");
  ASSERT_EQ(pdf.pages(), 1);
  auto lines = pdf.raw_lines(1);
  EXPECT_EQ(lines[0], "Semaine scolaire 2 · Vaud · 2026–2027");
  EXPECT_EQ(lines[1], "Du 24.08.2026 au 28.08.2026");
  EXPECT_EQ(lines.back(), "1 / 1");

  // The period column shows its header, then each half-day label ahead of the periods of that
  // half.
  EXPECT_EQ(column_words(pdf, 1, 0), (std::vector<std::string>{"Période", "Matin", "1", "2", "3",
                                                               "4", "Après-midi", "5", "6"}));
  EXPECT_EQ(column_words(pdf, 1, 1), (std::vector<std::string>{"Lundi", "24.08"}));
  EXPECT_EQ(column_words(pdf, 1, 5), (std::vector<std::string>{"Vendredi", "28.08"}));
  // With default settings, Wednesday's two afternoon periods read Sans cours even though no
  // closure is set.
  EXPECT_EQ(column_words(pdf, 1, 3),
            (std::vector<std::string>{"Mercredi", "26.08", "Sans", "cours", "Sans", "cours"}));
  // "Sans cours" sits in the rows of periods 5 and 6.
  double five = pdf.word(1, "5").y_max;
  auto words = pdf.words(1);
  std::vector<double> sans;
  for (const auto& w : words)
    if (w.text == "Sans") sans.push_back(w.y_max);
  ASSERT_EQ(sans.size(), 2u);
  // The first Sans must sit on the baseline of period 5's label.
  EXPECT_NEAR(sans[0], five, 0.05);
}

TEST(PlannerPdf, HalfDaysFollowTheSettings) {
  SKIP_WITHOUT_FONTS();
  struct Case {
    PlannerSettings settings;
    std::vector<std::string> first_column;
    long sans_cours;
  };
  // The first two fields are the morning and afternoon period counts, as the first column shows.
  // With no morning, all three of Wednesday's rows read Sans cours. With the third field true,
  // Wednesday's two afternoon rows are not marked.
  const Case cases[] = {
      {{0, 3, false, "vd"}, {"Période", "Après-midi", "1", "2", "3"}, 3},
      {{2, 0, false, "vd"}, {"Période", "Matin", "1", "2"}, 0},
      {{1, 2, true, "vd"}, {"Période", "Matin", "1", "Après-midi", "2", "3"}, 0},
  };
  for (const auto& c : cases) {
    pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(week(c.settings), kFixedDate));
    EXPECT_EQ(column_words(pdf, 1, 0), c.first_column);
    EXPECT_EQ(count(column_words(pdf, 1, 3), "Sans"), c.sans_cours);
  }
}

TEST(PlannerPdf, ClosureNameFillsEveryRowOfItsDay) {
  SKIP_WITHOUT_FONTS();
  auto c = week();
  c.closures[0].second = "Vacances d’automne";  // Monday
  c.closures[2].second = "Jeûne";               // Wednesday, instead of "Sans cours"
  place(c, "tuesday", 1, placement("Fractions", 2));
  pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(c, kFixedDate));
  auto monday = column_words(pdf, 1, 1);
  // The closure name is written once in each of Monday's six rows.
  EXPECT_EQ(count(monday, "Vacances"), 6);
  EXPECT_EQ(count(monday, "d’automne"), 6);
  auto wednesday = column_words(pdf, 1, 3);
  EXPECT_EQ(count(wednesday, "Jeûne"), 6);
  EXPECT_EQ(count(wednesday, "Sans"), 0);
  // Tuesday stays open and shows the card's sequence and lesson number.
  EXPECT_EQ(column_words(pdf, 1, 2),
            (std::vector<std::string>{"Mardi", "25.08", "Fractions", "Leçon", "2"}));
}

TEST(PlannerPdf, CardsAndTheCountOfACrowdedCell) {
  SKIP_WITHOUT_FONTS();
  auto c = week();
  place(c, "thursday", 2, placement("Géométrie", 3, "maths"));
  // Two placements in one cell give two cards followed by a line counting them. A missing number
  // reads Leçon —, and Friday's empty sequence reads —.
  place(c, "thursday", 2, placement("Lecture", std::nullopt, "languages"));
  place(c, "friday", 1, placement("", 1, "world"));
  pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(c, kFixedDate));
  EXPECT_EQ(column_words(pdf, 1, 4),
            (std::vector<std::string>{"Jeudi", "27.08", "Géométrie", "Leçon", "3", "Lecture",
                                      "Leçon", "—", "2", "leçons", "sur", "ce", "créneau"}));
  EXPECT_EQ(column_words(pdf, 1, 5),
            (std::vector<std::string>{"Vendredi", "28.08", "—", "Leçon", "1"}));

  // Each card is two rows of 3 + 10 + 3 pt, then 1 mm of space.
  auto first = pdf.word(1, "Géométrie"), second = pdf.word(1, "Lecture");
  EXPECT_NEAR(second.y_max - first.y_max, 32 + flow::mm(1), 0.05);

  // Tint behind the text, the domain's colour in the bar on the card's left edge (6 pt
  // before the text).
  auto image = pdf.image(1, 144);
  double middle = (first.y_min + first.y_max) / 2;
  // The pixel 6 pt left of the text lies in the bar and the one 3 pt left lies in the tint. The
  // maths and languages cards are expected in different colours.
  EXPECT_EQ(image->rgb(first.x_min - 6, middle), 0xd45050u);
  EXPECT_EQ(image->rgb(first.x_min - 3, middle), 0xffedebu);
  double lower = (second.y_min + second.y_max) / 2;
  EXPECT_EQ(image->rgb(second.x_min - 6, lower), 0xd9b227u);
  EXPECT_EQ(image->rgb(second.x_min - 3, lower), 0xfff6d0u);
}

TEST(PlannerPdf, LessonsToPlaceAndWarningsFollowTheGrid) {
  SKIP_WITHOUT_FONTS();
  auto c = week();
  velumo::planner::UnplacedItem a;
  // Assigning through the Placement base sets the inherited fields, and reason is set next.
  static_cast<Placement&>(a) = placement("Fractions", std::nullopt);
  a.reason = "Jour ou période à préciser";
  velumo::planner::UnplacedItem b;
  static_cast<Placement&>(b) = placement("", 4);
  b.reason = "Période hors de la grille";
  c.unplaced = {a, b};
  c.warnings = {"Fiche illisible : essai", "Contes : Semaine ou année invalide"};
  auto lines = pdf_probe::Pdf(velumo::pdf::planner_pdf(c, kFixedDate)).raw_lines(1);
  // The last six lines are the heading, one line per lesson to place with its reason, the
  // warnings, then the footer.
  std::vector<std::string> tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "À placer cette semaine",
                      "Fractions · Leçon — — Jour ou période à préciser",
                      "· Leçon 4 — Période hors de la grille",
                      "Fiche illisible : essai",
                      "Contes : Semaine ou année invalide",
                      "1 / 1",
                  }));

  c.unplaced.clear();
  lines = pdf_probe::Pdf(velumo::pdf::planner_pdf(c, kFixedDate)).raw_lines(1);
  EXPECT_FALSE(pdf_test::contains(lines, "À placer cette semaine"));
  // Without lessons to place, the two warnings come right before the footer.
  EXPECT_EQ(lines[lines.size() - 3], "Fiche illisible : essai");

  c.warnings.clear();
  lines = pdf_probe::Pdf(velumo::pdf::planner_pdf(c, kFixedDate)).raw_lines(1);
  // With both lists empty, the last grid row, period 6 with Wednesday's Sans cours, comes right
  // before the footer.
  EXPECT_EQ(lines[lines.size() - 2], "6 Sans cours") << "the week ends with the grid";
}

TEST(PlannerPdf, LongGridContinuesUnderARepeatedHeader) {
  SKIP_WITHOUT_FONTS();
  // Ten morning plus ten afternoon periods make a grid taller than one page.
  auto c = week({10, 10, true, "vd"});
  place(c, "monday", 20, placement("Dernière", 9));
  pdf_probe::Pdf pdf(velumo::pdf::planner_pdf(c, kFixedDate));
  int pages = pdf.pages();
  ASSERT_GE(pages, 2);
  std::vector<std::string> periods;
  for (int page = 1; page <= pages; ++page) {
    // Every page repeats the header row, with Période over the period column and Lundi over
    // Monday.
    auto first = column_words(pdf, page, 0);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "Période") << "page " << page;
    EXPECT_EQ(column_words(pdf, page, 1)[0], "Lundi") << "page " << page;
    for (const auto& w : first)
      if (std::isdigit(static_cast<unsigned char>(w[0]))) periods.push_back(w);
    EXPECT_EQ(pdf.raw_lines(page).back(), std::to_string(page) + " / " + std::to_string(pages));
  }
  std::vector<std::string> expected;
  for (int p = 1; p <= 20; ++p) expected.push_back(std::to_string(p));
  EXPECT_EQ(periods, expected);
  // The card in period 20 must be found on the last page.
  EXPECT_NO_THROW(pdf.word(pages, "Dernière")) << "period 20 is on the last page";
}

TEST(PlannerPdf, RefusesAWeekWithoutFiveDays) {
  auto c = week();
  // Friday is dropped. This test has no font check, so the refusal is expected with or without the
  // faces.
  c.days.pop_back();
  EXPECT_THROW(velumo::pdf::planner_pdf(c, kFixedDate), std::invalid_argument);
}

}  // namespace
