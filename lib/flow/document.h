#pragma once
// Rendering a story (a list of blocks) to a PDF file in memory. Every page is laid out before
// the first one is drawn, so a page decoration can show the final page count.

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
