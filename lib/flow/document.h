#pragma once
// Rendering a story (a list of blocks) to a PDF file in memory. Every page is laid out before
// the first one is drawn, so a page decoration can show the final page count.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lib/flow/block.h"
#include "lib/flow/fonts.h"

namespace flow {

struct PageSetup {
  PageSize size = A4;
  Margins margins;  // the text area of every page lies between them
};

struct DocumentInfo {
  std::string title;
  std::string author;
  // "YYYY-MM-DDThh:mm:ss"; empty for the time of rendering. A fixed date makes the output
  // byte for byte the same from one run to the next.
  std::string creation_date;
};

// Drawn on every page after all of its content: page numbers, running heads.
class PageDecoration {
 public:
  virtual ~PageDecoration() = default;
  // `page` counts from 1; `count` is the number of pages of the document.
  virtual void draw(Canvas& canvas, int page, int count) = 0;
};

// One entry of the PDF outline (the bookmarks a viewer lists beside the pages), leading to the
// top of a page.
struct Bookmark {
  std::string title;
  // 0 at the top of the outline; an entry of level n nests under the last entry of level
  // n − 1 (or sits at the top when there is none).
  int level = 0;
};

// A run of pages laid out from one story: it always opens on a new page, and may have a page
// size of its own.
struct Part {
  std::vector<BlockPtr> story;
  PageSetup setup;
  std::vector<Bookmark> bookmarks;  // in outline order, each leading to the part's first page
  // The page label of each of its pages ("Sommaire", say); empty for the page's number. No
  // label is written at all when no part has one.
  std::string label;
};

// A document of several parts. Each part is laid out once, when added, so that the page count
// of the parts already laid out can shape another (a table of contents) before anything is
// drawn. A composer belongs to one thread, from construction to render().
class Composer {
 public:
  explicit Composer(const FontLibrary& fonts);
  ~Composer();
  Composer(const Composer&) = delete;
  Composer& operator=(const Composer&) = delete;

  // The number of pages (at least 1) that `story` would take with `setup`; nothing is kept.
  // Throws as render() does for a block that fits on no page.
  int count_pages(const std::vector<BlockPtr>& story, const PageSetup& setup) const;

  // Lays `part` out and places it before the part now at `position` (at the end when there
  // is none). Returns its number of pages, at least 1. Throws LayoutError as render() does.
  int add(Part part, std::size_t position = static_cast<std::size_t>(-1));

  // The number of pages of the parts added so far.
  int pages() const;

  // Draws every part in order (backgrounds, lines, text, then `decoration` on each page, which
  // sees the page number and count of the whole document) and returns the PDF file, with the
  // parts' bookmarks as its outline. At least one page (a blank one when no part was added).
  // Throws std::runtime_error when the PDF cannot be produced. Call it once.
  std::string render(const DocumentInfo& info, PageDecoration* decoration = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Lays `story` out from the top of the text area of the first page downwards, opening pages as
// needed (at least one), then draws each page (backgrounds, lines, text, then `decoration`)
// and returns the PDF file, fonts embedded as subsets. Thread-safe for distinct calls, even on
// one `fonts`. Throws LayoutError when a block cannot be placed even on an empty page,
// std::invalid_argument for a style naming an unknown face, FontError when a font file can no
// longer be read, std::runtime_error when the PDF cannot be produced.
std::string render(const FontLibrary& fonts, const std::vector<BlockPtr>& story,
                   const PageSetup& setup, const DocumentInfo& info,
                   PageDecoration* decoration = nullptr);

}  // namespace flow
