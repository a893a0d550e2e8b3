/*
 * Shapes a Text block once with Pango into wrapped lines, then hands out TextPieces that each
 * cover a run of those lines. The Shaped record holds the layout, the line pointers and each
 * line's x offset, and every piece cut from one block shares it through a shared_ptr, so the Pango
 * layout lives until the last piece is gone. Splitting only narrows the [first, last) line range
 * and decides which piece keeps the block's space before and after; drawing puts each line at a
 * fixed multiple of the leading.
 */
#include "lib/flow/text.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <vector>

namespace flow {
namespace {

// Lines may be off by rounding errors when a height was computed as a sum of leadings.
constexpr double kTolerance = 1e-6;

// Drops a CR only when an LF follows it, so "a\r\nb" becomes "a\nb"; a CR elsewhere is copied as
// it is.
std::string with_lf_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The shaped lines of one text block, shared by the parts it is split into.
struct Shaped {
  // Released by the destructor; the pointers in `lines` are valid only while this layout lives.
  PangoLayout* layout = nullptr;
  std::vector<PangoLayoutLine*> lines;  // owned by `layout`
  std::vector<double> x_offsets;        // from the left edge of the block
  Style style;
  double baseline = 0;  // from the top of each line box

  ~Shaped() {
    if (layout) g_object_unref(layout);
  }
};

class TextPiece : public Piece {
 public:
  TextPiece(std::shared_ptr<const Shaped> shaped, std::size_t first, std::size_t last,
            bool has_start, bool has_end)
      : shaped_(std::move(shaped)),
        first_(first),
        last_(last),
        has_start_(has_start),
        has_end_(has_end) {}

  // Lines times leading, with no extra for ascent or descent: three lines at a leading of 12 are
  // 36 high.
  double height() const override { return double(last_ - first_) * shaped_->style.leading; }
  // Only the piece holding the block's first line keeps the space before; the piece with the last
  // line alone keeps the space after and keep_with_next.
  double space_before() const override { return has_start_ ? shaped_->style.space_before : 0; }
  double space_after() const override { return has_end_ ? shaped_->style.space_after : 0; }
  bool keep_with_next() const override { return has_end_ && shaped_->style.keep_with_next; }

  Split split(double available, bool) const override {
    double leading = shaped_->style.leading;
    // The tolerance lets a height summed from leadings count as whole lines: available 35.9999999
    // with leading 12 gives floor(36.0000009 / 12) = 3 lines, not 2.
    auto fitting = static_cast<std::size_t>(std::floor((available + kTolerance) / leading));
    // Negative room is forced to no lines.
    if (available < 0) fitting = 0;
    std::size_t count = last_ - first_;
    // Every line fits: a copy of this piece, and nothing left over. No line fits: the whole piece
    // moves on.
    if (fitting >= count) return {shared_from(), nullptr};
    if (fitting == 0) return {nullptr, shared_from()};
    // The first part loses the block's end and the second loses its start, so space_before stays
    // with the first part and space_after with the second.
    return {std::make_shared<TextPiece>(shaped_, first_, first_ + fitting, has_start_, false),
            std::make_shared<TextPiece>(shaped_, first_ + fitting, last_, false, has_end_)};
  }

  void draw(Canvas& canvas, double x, double y, Layer layer) const override {
    if (layer != Layer::kText) return;
    canvas.set_color(shaped_->style.color);
    for (std::size_t i = first_; i < last_; ++i) {
      // Line i sits i - first_ leadings below the piece's top, plus the style's baseline offset
      // inside the line box.
      double baseline = y + double(i - first_) * shaped_->style.leading + shaped_->baseline;
      cairo_move_to(canvas.cairo(), x + shaped_->x_offsets[i], baseline);
      pango_cairo_show_layout_line(canvas.cairo(), shaped_->lines[i]);
    }
  }

 private:
  // Makes a fresh piece over the same shared lines and range.
  PiecePtr shared_from() const {
    return std::make_shared<TextPiece>(shaped_, first_, last_, has_start_, has_end_);
  }

  std::shared_ptr<const Shaped> shaped_;
  std::size_t first_, last_;
  bool has_start_, has_end_;
};

}  // namespace

Text::Text(std::string text, Style style) : text_(std::move(text)), style_(std::move(style)) {}

PiecePtr Text::lay_out(const LayoutContext& context, double width) const {
  auto shaped = std::make_shared<Shaped>();
  shaped->style = style_;
  shaped->layout = context.new_layout(with_lf_breaks(text_), style_);
  // The width is floored in Pango units so lines never come out wider than `width`: 100.5 points
  // gives 100.5 * 1024 = 102912 units.
  pango_layout_set_width(shaped->layout, static_cast<int>(std::floor(width * PANGO_SCALE)));
  pango_layout_set_wrap(shaped->layout, PANGO_WRAP_WORD_CHAR);
  shaped->baseline = context.baseline_offset(style_);

  // The do/while reads the iterator's current line before advancing, so the first line is recorded
  // too.
  PangoLayoutIter* iter = pango_layout_get_iter(shaped->layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    shaped->lines.push_back(pango_layout_iter_get_line_readonly(iter));
    // The logical x, converted from Pango units to points, is where the line starts inside the
    // block.
    shaped->x_offsets.push_back(logical.x / double(PANGO_SCALE));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);

  std::size_t count = shaped->lines.size();
  // The first piece covers every line and carries both the block's start and its end.
  return std::make_shared<TextPiece>(std::move(shaped), 0, count, true, true);
}

}  // namespace flow
