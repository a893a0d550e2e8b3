#pragma once
// The flow model. A Block describes content independently of any page; laid out for a width
// it becomes a Piece, which knows its height, can split itself at a height (the part that
// fits and the rest) and draws itself. Pages are filled by splitting pieces, and drawn only
// once every page is laid out, so that each page can carry the final page count.
//
// Pieces are drawn in three layers, one after the other over the whole page: backgrounds,
// then lines, then text. So no background can hide a line or a text of a neighbour.
//
// Blocks are immutable and may be shared between documents and threads. Pieces belong to the
// rendering of one document, on one thread.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/flow/geometry.h"
#include "lib/flow/style.h"

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace flow {

class FontLibrary;

// A block that cannot be placed even on an empty page, or a table that cannot be built.
class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What blocks need to lay themselves out: the document's fonts and this thread's text
// context (72 units per inch, no hinting, unrounded glyph positions).
class LayoutContext {
 public:
  LayoutContext(const FontLibrary& fonts, PangoContext* pango) : fonts_(fonts), pango_(pango) {}
  const FontLibrary& fonts() const { return fonts_; }
  PangoContext* pango() const { return pango_; }

  // A new layout (caller owns it) holding `text` as plain text in the face and size of
  // `style`. No markup is read. Throws std::invalid_argument for an unknown face.
  PangoLayout* new_layout(std::string_view text, const Style& style) const;

  // Distance from the top of a line box of `style.leading` to the baseline, which centres the
  // face's ascent and descent in the box.
  double baseline_offset(const Style& style) const;

 private:
  const FontLibrary& fonts_;
  PangoContext* pango_;
};

enum class Layer { kBackground, kLines, kText };
enum class HAlign { kLeft, kCenter, kRight };

// One page being drawn; coordinates in points from the top-left corner, y downwards.
class Canvas {
 public:
  Canvas(cairo_t* cairo, const LayoutContext& context, PageSize page)
      : cairo_(cairo), context_(context), page_(page) {}
  cairo_t* cairo() const { return cairo_; }
  const LayoutContext& context() const { return context_; }
  PageSize page() const { return page_; }

  void set_color(Color color);
  void fill_rect(double x, double y, double width, double height, Color color);
  // A straight line with butt ends, centred on the path from (x0, y0) to (x1, y1).
  void line(double x0, double y0, double x1, double y1, double width, Color color);
  // A rectangle outline centred on the edges of the given box.
  void frame(double x, double y, double width, double height, double line_width, Color color);
  // One line of plain text, not wrapped, with its baseline at `baseline`; it starts at `x`,
  // is centred on it or ends at it.
  void text_line(std::string_view text, const Style& style, double x, double baseline,
                 HAlign align = HAlign::kLeft);

 private:
  cairo_t* cairo_;
  const LayoutContext& context_;
  PageSize page_;
};

class Piece;
using PiecePtr = std::shared_ptr<const Piece>;

// The result of splitting a piece: `first` fits in the height asked for (null when nothing
// can), `rest` is what remains (null when everything fits). Both null: the piece vanishes at
// the break (a space at the bottom of a page).
struct Split {
  PiecePtr first;
  PiecePtr rest;
};

class Piece {
 public:
  virtual ~Piece() = default;

  virtual double height() const = 0;
  virtual double space_before() const { return 0; }
  virtual double space_after() const { return 0; }
  virtual bool keep_with_next() const { return false; }
  // True for a vertical space: a block kept with the next one looks past spaces.
  virtual bool is_space() const { return false; }

  // Splits at `available` points. `page_top` is true when nothing precedes the piece on its
  // page: the piece should then place what it can even where it would rather move whole
  // (a heading kept with what follows it, for instance).
  virtual Split split(double available, bool page_top) const = 0;

  // Draws the piece's share of `layer` with its top-left corner at (x, y).
  virtual void draw(Canvas& canvas, double x, double y, Layer layer) const = 0;
};

class Block {
 public:
  virtual ~Block() = default;
  // The block laid out at `width`.
  virtual PiecePtr lay_out(const LayoutContext& context, double width) const = 0;
};

using BlockPtr = std::shared_ptr<const Block>;

}  // namespace flow
