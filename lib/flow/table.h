#pragma once
// Tables with fixed column widths. A cell holds blocks placed one below the other (text,
// spaces, nested tables), or nothing, and may span several columns. A table breaks between
// rows at a page break (unless it is kept together); with `split_rows` a row that does not
// fit also splits inside its cells, each cell continuing on the next page. The first `header_rows`
// rows are drawn again at the top of every page on which the table continues. Each part of a table
// on a page gets its own outer border and edge lines.

#include <cstddef>
#include <optional>
#include <vector>

#include "lib/flow/block.h"

namespace flow {

enum class VAlign { kTop, kMiddle, kBottom };

struct Padding {
  double left = 0, right = 0, top = 0, bottom = 0;
};

// A line; width 0 draws nothing.
struct Rule {
  double width = 0;
  Color color;
};

// A line along the left edge of a column, over the full height of the table, centred on the
// edge (a coloured bar marking the start of a column, say).
struct EdgeRule {
  std::size_t column = 0;
  double width = 0;
  Color color;
};

struct Cell {
  Cell() = default;
  Cell(BlockPtr block) : content{std::move(block)} {}                 // NOLINT: a cell of one block
  Cell(std::vector<BlockPtr> blocks) : content(std::move(blocks)) {}  // NOLINT

  std::vector<BlockPtr> content;  // empty: an empty cell
  std::size_t span = 1;           // columns covered, from this cell's column on
  std::optional<Color> background;
  std::optional<Padding> padding;  // the table's when not set
  std::optional<VAlign> valign;    // the table's when not set

  Cell&& with_span(std::size_t columns) && {
    span = columns;
    return std::move(*this);
  }
  Cell&& with_background(Color color) && {
    background = color;
    return std::move(*this);
  }
  Cell&& with_padding(Padding value) && {
    padding = value;
    return std::move(*this);
  }
  Cell&& with_valign(VAlign value) && {
    valign = value;
    return std::move(*this);
  }
};

using Row = std::vector<Cell>;

struct TableStyle {
  std::vector<double> columns;  // widths in points, left to right
  Padding padding;              // of every cell that sets none
  VAlign valign = VAlign::kTop;
  Rule outer;  // around the table
  Rule inner;  // between rows, and between neighbouring cells of a row
  std::vector<EdgeRule> edges;
  std::size_t header_rows = 0;
  bool split_rows = false;
  bool keep_together = false;    // never split: the whole table moves to the next page
  HAlign align = HAlign::kLeft;  // where the table sits in a wider space
};

class Table : public Block {
 public:
  // Throws std::invalid_argument when a column width is not positive, a row's spans do not
  // cover the columns exactly, an edge names no column or there are fewer rows than
  // `header_rows`.
  Table(std::vector<Row> rows, TableStyle style);
  // Throws LayoutError when a cell's paddings leave no room for its content.
  PiecePtr lay_out(const LayoutContext& context, double width) const override;

  double width() const;

 private:
  struct PreparedCell {
    BlockPtr content;  // a Stack, or null for an empty cell
    std::size_t column = 0, span = 1;
    std::optional<Color> background;
    Padding padding;
    VAlign valign = VAlign::kTop;
  };
  std::vector<std::vector<PreparedCell>> rows_;
  TableStyle style_;
};

inline BlockPtr table(std::vector<Row> rows, TableStyle style) {
  return std::make_shared<Table>(std::move(rows), std::move(style));
}

}  // namespace flow
