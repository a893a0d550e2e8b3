/*
 * Builds the two bound documents from sheets that lesson_pdf and planner_pdf can also export
 * alone. Everything goes on one flow::Composer, so the page numbers and the outline run through
 * the whole document. booklet_pdf composes the lesson sheets first, because the table of contents
 * needs each lesson's first page. It then adds the cover and the contents and settles the
 * contents' length by repeated layout. week_folder_pdf adds the planner week in landscape, then
 * each day's lessons in portrait under a two-level outline, and both finish with a RunningFooter.
 */
#include "app/pdf/booklet_pdf.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "app/pdf/fonts.h"
#include "app/pdf/lesson_pdf.h"
#include "app/pdf/planner_pdf.h"

namespace velumo::pdf {
namespace {

constexpr char kCoverLabel[] = "Couverture";
constexpr char kPlannerLabel[] = "Semainier";
// A table of contents that still changes length after this many layouts is taken as it is:
// only its page numbers could then be off, never the sheets.
constexpr int kContentsRounds = 4;

// Both setups use the shared MARGINS, so the portrait text width is 210 − 12 − 12 = 186 mm, the
// width the cover and contents tables fill.
const flow::PageSetup kPortrait = page_setup(A4_PORTRAIT);
const flow::PageSetup kLandscape = page_setup(A4_LANDSCAPE);

// Chooses the word by count: 1 gives "1 leçon", while 0 and 3 give "0 leçons" and "3 leçons".
std::string count_label(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " leçon" : " leçons");
}

// A 70 mm gap, then one unsplittable single-cell table in the domain's tint with a 4 pt bar in its
// line colour; the level and weeks lines appear only when set, the lesson count always.
std::vector<flow::BlockPtr> cover(const booklets::Booklet& booklet) {
  const DomainColors& colors = palette_for(booklet.domain);
  static const flow::Style kSequence =
      BODY.with_face("Velumo-Bold").with_size(26, 32).with_space(0, flow::mm(4));
  const flow::Style subject = BODY.with_face("Velumo-Bold")
                                  .with_size(14, 19)
                                  .with_color(colors.line)
                                  .with_space(0, flow::mm(3));
  static const flow::Style kLine = BODY.with_size(11, 16);

  std::vector<flow::BlockPtr> lines{paragraph(booklet.sequence, kSequence),
                                    paragraph(booklet.subject, subject)};
  if (!booklet.level.empty()) lines.push_back(paragraph("Niveau : " + booklet.level, kLine));
  lines.push_back(paragraph(count_label(booklet.lesson_count()), kLine));
  if (!booklet.weeks.empty()) lines.push_back(paragraph(booklet.weeks, kLine));

  flow::TableStyle style;
  style.columns = {flow::mm(186)};
  style.padding = {flow::mm(8), flow::mm(8), flow::mm(8), flow::mm(8)};
  style.edges = {{0, 4, colors.line}};
  style.keep_together = true;
  return {
      flow::space(flow::mm(70)),
      flow::table({{flow::Cell(std::move(lines)).with_background(colors.tint)}}, std::move(style))};
}

// One line of the contents: the lesson's first page, or none for a file left out.
struct ContentsLine {
  // Points into booklet.entries, so a line is valid only while the booklet given to booklet_pdf
  // lives.
  const booklets::BookletEntry* entry;
  std::optional<int> first_page;  // counted from the first lesson page, from 0
};

// `first_lesson_page` is the 1-based page of the first lesson: with a 1-page cover and 2 pages of
// contents it is 4, and a lesson at offset 3 is listed on page 7.
std::vector<flow::BlockPtr> contents(const std::vector<ContentsLine>& lines,
                                     int first_lesson_page) {
  static const flow::Style kHead = SMALL.with_face("Velumo-Bold");
  flow::TableStyle style;
  style.columns = {flow::mm(20), flow::mm(146), flow::mm(20)};
  style.padding = {5, 5, 5, 5};
  style.inner = {0.3, LINE};
  style.header_rows = 1;
  std::vector<flow::Row> rows{{flow::Cell(paragraph("N°", kHead)),
                               flow::Cell(paragraph("Leçon", kHead)),
                               flow::Cell(paragraph("Page", kHead))}};
  for (const ContentsLine& line : lines) {
    if (line.first_page) {
      // The number goes through flow::text rather than paragraph, so an empty number stays blank
      // instead of turning into the dash.
      rows.push_back({flow::Cell(flow::text(line.entry->number, BODY)),
                      flow::Cell(paragraph(line.entry->title, BODY)),
                      flow::Cell(paragraph(std::to_string(first_lesson_page + *line.first_page)))});
    } else {
      rows.push_back({flow::Cell(),
                      flow::Cell(paragraph(
                          std::string(booklets::UNREADABLE_PREFIX) + line.entry->file, SMALL)),
                      flow::Cell()});
    }
  }
  return {paragraph(CONTENTS_TITLE, TITLE), flow::table(std::move(rows), std::move(style))};
}

}  // namespace

std::string lesson_entry(const std::string& number, const std::string& title) {
  return number.empty() ? title : "Leçon " + number + " · " + title;
}

std::string booklet_pdf(const booklets::Booklet& booklet, const BuildOptions& options) {
  auto library = fonts();
  flow::Composer composer(*library);

  std::vector<ContentsLine> lines;
  int lesson_pages = 0;
  for (const booklets::BookletEntry& entry : booklet.entries) {
    std::optional<Sheet> sheet;
    // An entry with no lesson document, or one that lesson_sheet rejects, is listed as unreadable
    // and adds no pages.
    if (entry.lesson) {
      try {
        sheet = lesson_sheet(*entry.lesson);
      } catch (const std::invalid_argument&) {
        // A document the sheet cannot show is named like any unreadable file.
      }
    }
    if (!sheet) {
      lines.push_back({&entry, std::nullopt});
      continue;
    }
    // The recorded offset is the number of lesson pages before this one; composer.add returns the
    // pages this sheet takes.
    lines.push_back({&entry, lesson_pages});
    lesson_pages += composer.add(
        {std::move(sheet->story), kPortrait, {{lesson_entry(entry.number, entry.title), 0}}, ""});
  }

  // Added after the lessons, whose page counts the contents need; the second arguments 0 and 1 go
  // with the order the header gives: cover, contents, lessons.
  const int cover_pages = composer.add({cover(booklet), kPortrait, {}, kCoverLabel}, 0);
  // The contents give page numbers that depend on their own length: lay them out until their
  // length no longer changes.
  int contents_pages = 1;
  // Starts by guessing one page. If the contents at that guess take 2 pages, the next round shifts
  // every listed page by one and stops once the count repeats.
  for (int round = 0; round < kContentsRounds; ++round) {
    const int pages =
        composer.count_pages(contents(lines, cover_pages + contents_pages + 1), kPortrait);
    if (pages == contents_pages) break;
    contents_pages = pages;
  }
  composer.add({contents(lines, cover_pages + contents_pages + 1), kPortrait, {}, CONTENTS_TITLE},
               1);

  RunningFooter footer(booklet.sequence + " · ");
  return composer.render({booklet.sequence, "Velumo", options.creation_date}, &footer);
}

std::string week_folder_pdf(const planner::PlannerContext& context,
                            const std::vector<booklets::FolderDay>& days,
                            const BuildOptions& options) {
  auto library = fonts();
  flow::Composer composer(*library);
  Sheet week = planner_sheet(context);
  composer.add({std::move(week.story), kLandscape, {}, kPlannerLabel});

  for (const booklets::FolderDay& day : days) {
    // A day's outline entry is attached to its first lesson that renders, so a day whose lessons
    // all fail gets none.
    bool first = true;
    for (const booklets::FolderLesson& item : day.lessons) {
      std::optional<Sheet> sheet;
      try {
        sheet = lesson_sheet(*item.lesson);
      } catch (const std::invalid_argument&) {
        continue;  // a lesson the sheet cannot show is not in the grid's export either
      }
      std::vector<flow::Bookmark> bookmarks;
      if (first) bookmarks.push_back({day.name, 0});
      bookmarks.push_back({"Période " + std::to_string(item.period) + " · " + sheet->title, 1});
      composer.add({std::move(sheet->story), kPortrait, std::move(bookmarks), ""});
      first = false;
    }
  }

  // An empty prefix leaves the plain "page n / N".
  RunningFooter footer("");
  return composer.render({"Dossier de la semaine · " + week.title, "Velumo", options.creation_date},
                         &footer);
}

}  // namespace velumo::pdf
