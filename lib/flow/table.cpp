/*
 * Checks a Table's columns, edges, spans and header count once, at construction, and turns its
 * rows into prepared cells. Laying out builds a Shape (column edges, width, alignment offset,
 * rules, split options) shared by every part a page break makes, plus one RowPart per row holding
 * its cells' laid-out content and its height. A split keeps whole rows, may split one row cell by
 * cell, and starts each remaining part with the header rows again. Drawing is called per layer:
 * backgrounds or lines first, then the cell contents, which are drawn in every layer.
 */
#include "lib/flow/table.h"

#include <algorithm>
#include <numeric>

#include "lib/flow/stack.h"

namespace flow {
namespace {

constexpr double kTolerance = 1e-6;

// What every part of one laid-out table shares.
struct Shape {
  std::vector<double> column_x;  // left edge of each column, from the table's left edge
  double width = 0;
  double offset = 0;  // of the table's left edge in the available width
  Rule outer, inner;
  std::vector<EdgeRule> edges;
  bool split_rows = false;
  bool keep_together = false;
};

struct CellPart {
  double x = 0, width = 0;
  Padding padding;
  VAlign valign = VAlign::kTop;
  std::optional<Color> background;
  PiecePtr content;  // null: nothing to show in this part
};

struct RowPart {
  std::vector<CellPart> cells;
  double height = 0;

  // The row is as tall as its tallest padded cell; an empty cell still counts its paddings, so
  // paddings 2 and 3 alone give a height of 5.
  void measure() {
    height = 0;
    for (const auto& cell : cells) {
      double content = cell.content ? cell.content->height() : 0;
      height = std::max(height, cell.padding.top + content + cell.padding.bottom);
    }
  }
};

using RowPtr = std::shared_ptr<const RowPart>;

struct RowSplit {
  RowPtr first, rest;
};

// Each cell gets the room left after its own paddings; a cell whose paddings alone overflow
// carries its whole content to the rest, and an empty cell shows on neither side. Both halves copy
// every cell's geometry and background, so the background shows in both.
RowSplit split_row(const RowPtr& row, double available, bool page_top) {
  auto first = std::make_shared<RowPart>(*row);
  auto rest = std::make_shared<RowPart>(*row);
  bool placed_any = false, left_any = false;
  for (std::size_t c = 0; c < row->cells.size(); ++c) {
    const CellPart& cell = row->cells[c];
    Split part{nullptr, cell.content};
    double inner = available - cell.padding.top - cell.padding.bottom;
    if (cell.content && inner >= 0) part = cell.content->split(inner, page_top);
    first->cells[c].content = part.first;
    rest->cells[c].content = part.rest;
    placed_any = placed_any || part.first;
    left_any = left_any || part.rest;
  }
  // No cell placed anything: the original row goes whole to the next page.
  if (!placed_any) return {nullptr, row};
  first->measure();
  rest->measure();
  // The rest is dropped when every cell finished in the first half.
  return {first, left_any ? rest : nullptr};
}

class TablePiece : public Piece {
 public:
  TablePiece(std::shared_ptr<const Shape> shape, std::vector<RowPtr> rows, std::size_t header)
      : shape_(std::move(shape)), rows_(std::move(rows)), header_(header) {
    for (const auto& row : rows_) height_ += row->height;
  }

  double height() const override { return height_; }

  Split split(double available, bool page_top) const override {
    // A table kept together never splits: it goes whole to one side.
    if (shape_->keep_together) {
      if (height_ <= available + kTolerance) return {self(), nullptr};
      return {nullptr, self()};
    }
    // A table of header rows only has nothing to repeat them over.
    std::size_t header = header_ < rows_.size() ? header_ : 0;
    double y = 0;
    // Header rows are counted first because every part, the first and each rest, starts with them.
    for (std::size_t i = 0; i < header; ++i) y += rows_[i]->height;
    for (std::size_t i = header; i < rows_.size(); ++i) {
      double h = rows_[i]->height;
      if (y + h <= available + kTolerance) {
        y += h;
        continue;
      }
      // Only the first body row may be at the page top; otherwise the row moves whole. Example:
      // header 1, rows H, A, B, C, with B not fitting and no row splitting: first is H, A and rest
      // is H, B, C.
      RowSplit row = shape_->split_rows
                         ? split_row(rows_[i], available - y, page_top && i == header)
                         : RowSplit{nullptr, rows_[i]};
      std::vector<RowPtr> first(rows_.begin(), rows_.begin() + i);
      if (row.first) first.push_back(row.first);
      // A part made of the header alone would only repeat it at the next page.
      if (first.size() == header) return {nullptr, self()};
      std::vector<RowPtr> rest(rows_.begin(), rows_.begin() + header);
      if (row.rest) rest.push_back(row.rest);
      rest.insert(rest.end(), rows_.begin() + i + 1, rows_.end());
      PiecePtr rest_piece;
      // A rest holding only the copied header rows is left out.
      if (rest.size() > header) rest_piece = std::make_shared<TablePiece>(shape_, rest, header_);
      return {std::make_shared<TablePiece>(shape_, std::move(first), header_), rest_piece};
    }
    // Every row fits.
    return {self(), nullptr};
  }

  void draw(Canvas& canvas, double x, double y, Layer layer) const override {
    double left = x + shape_->offset;
    if (layer == Layer::kBackground) {
      double top = y;
      for (const auto& row : rows_) {
        for (const auto& cell : row->cells)
          if (cell.background)
            canvas.fill_rect(left + cell.x, top, cell.width, row->height, *cell.background);
        top += row->height;
      }
    } else if (layer == Layer::kLines) {
      draw_lines(canvas, left, y);
    }
    double top = y;
    for (const auto& row : rows_) {
      for (const auto& cell : row->cells) {
        if (!cell.content) continue;
        // Example: row 40, paddings 5 and 5, content 20: room 30, slack 10, middle shifts the
        // content down by 5, bottom by 10.
        double room = row->height - cell.padding.top - cell.padding.bottom;
        double slack = std::max(0.0, room - cell.content->height());
        double shift = cell.valign == VAlign::kTop      ? 0
                       : cell.valign == VAlign::kMiddle ? slack / 2
                                                        : slack;
        cell.content->draw(canvas, left + cell.x + cell.padding.left,
                           top + cell.padding.top + shift, layer);
      }
      top += row->height;
    }
  }

 private:
  // A new piece over the same shared shape and rows, for when the table goes whole to one side.
  PiecePtr self() const { return std::make_shared<TablePiece>(shape_, rows_, header_); }

  void draw_lines(Canvas& canvas, double left, double y) const {
    if (rows_.empty()) return;  // a border around nothing would show as a stray line
    const Rule& inner = shape_->inner;
    double top = y;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const RowPart& row = *rows_[r];
      // A line above each row but the first, whose top edge the frame draws.
      if (r > 0) canvas.line(left, top, left + shape_->width, top, inner.width, inner.color);
      // A line at the left edge of each cell but the first, so no line runs inside a spanning
      // cell.
      for (std::size_t c = 1; c < row.cells.size(); ++c) {
        double at = left + row.cells[c].x;
        canvas.line(at, top, at, top + row.height, inner.width, inner.color);
      }
      top += row.height;
    }
    canvas.frame(left, y, shape_->width, height_, shape_->outer.width, shape_->outer.color);
    // Edge lines run the full height of this part, across every row.
    for (const auto& edge : shape_->edges) {
      double at = left + shape_->column_x[edge.column];
      canvas.line(at, y, at, y + height_, edge.width, edge.color);
    }
  }

  std::shared_ptr<const Shape> shape_;
  std::vector<RowPtr> rows_;
  std::size_t header_;
  double height_ = 0;
};

}  // namespace

Table::Table(std::vector<Row> rows, TableStyle style) : style_(std::move(style)) {
  if (style_.columns.empty()) throw std::invalid_argument("table without columns");
  for (double w : style_.columns)
    if (!(w > 0)) throw std::invalid_argument("table column width must be positive");
  for (const auto& edge : style_.edges)
    if (edge.column >= style_.columns.size())
      throw std::invalid_argument("table edge line names no column");
  // Every row may be a header row, but never more header rows than rows.
  if (style_.header_rows > rows.size())
    throw std::invalid_argument("table has fewer rows than header rows");

  for (auto& row : rows) {
    std::vector<PreparedCell> prepared;
    std::size_t column = 0;
    for (auto& cell : row) {
      // A zero span, or one past the last column, is refused before the cell is kept.
      if (cell.span == 0 || column + cell.span > style_.columns.size())
        throw std::invalid_argument("table row spans more columns than the table has");
      PreparedCell p;
      // A cell without blocks keeps null content and shows only its background and lines.
      if (!cell.content.empty()) p.content = std::make_shared<Stack>(std::move(cell.content));
      p.column = column;
      p.span = cell.span;
      p.background = cell.background;
      // Padding and alignment fall back to the table's when the cell sets none.
      p.padding = cell.padding.value_or(style_.padding);
      p.valign = cell.valign.value_or(style_.valign);
      prepared.push_back(std::move(p));
      column += cell.span;
    }
    // The spans must add up to exactly the number of columns.
    if (column != style_.columns.size())
      throw std::invalid_argument("table row does not cover every column");
    rows_.push_back(std::move(prepared));
  }
}

double Table::width() const {
  return std::accumulate(style_.columns.begin(), style_.columns.end(), 0.0);
}

PiecePtr Table::lay_out(const LayoutContext& context, double width) const {
  auto shape = std::make_shared<Shape>();
  double x = 0;
  for (double w : style_.columns) {
    shape->column_x.push_back(x);
    x += w;
  }
  shape->width = x;
  // Example: room 400, columns adding up to 300, centred: offset 50. A table wider than the room
  // gets offset 0 and runs past its right edge.
  double slack = std::max(0.0, width - x);
  shape->offset = style_.align == HAlign::kLeft     ? 0
                  : style_.align == HAlign::kCenter ? slack / 2
                                                    : slack;
  shape->outer = style_.outer;
  shape->inner = style_.inner;
  shape->edges = style_.edges;
  shape->split_rows = style_.split_rows;
  shape->keep_together = style_.keep_together;

  std::vector<RowPtr> rows;
  for (const auto& row : rows_) {
    auto part = std::make_shared<RowPart>();
    for (const auto& cell : row) {
      CellPart c;
      c.x = shape->column_x[cell.column];
      c.width = 0;
      for (std::size_t k = cell.column; k < cell.column + cell.span; ++k)
        c.width += style_.columns[k];
      c.padding = cell.padding;
      c.valign = cell.valign;
      c.background = cell.background;
      if (cell.content) {
        double inner = c.width - cell.padding.left - cell.padding.right;
        // Cell content is laid out at the cell's width less its side paddings, which must leave a
        // positive width.
        if (inner <= 0) throw LayoutError("table cell paddings leave no room for its content");
        c.content = cell.content->lay_out(context, inner);
      }
      part->cells.push_back(std::move(c));
    }
    part->measure();
    rows.push_back(std::move(part));
  }
  return std::make_shared<TablePiece>(std::move(shape), std::move(rows), style_.header_rows);
}

}  // namespace flow
