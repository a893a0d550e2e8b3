/*
 * Lays each block of a Stack out at one width and joins the pieces into one that places them top
 * to bottom, each neighbour pair separated by a gap made from their spacing. A split keeps every
 * child that fits whole, splits the first one that does not with the room left, and puts
 * everything after it into a second piece; keep_together may then move trailing kept children
 * along.
 */
#include "lib/flow/stack.h"

namespace flow {
namespace {

constexpr double kTolerance = 1e-6;

class StackPiece : public Piece {
 public:
  explicit StackPiece(std::vector<PiecePtr> children) : children_(std::move(children)) {
    // gap(0) is zero, so the first child's space before and the last child's space after never
    // count.
    for (std::size_t i = 0; i < children_.size(); ++i) height_ += gap(i) + children_[i]->height();
  }

  double height() const override { return height_; }

  Split split(double available, bool page_top) const override {
    double y = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      double g = gap(i);
      double h = children_[i]->height();
      // The tolerance keeps a child that fills the room exactly, up to rounding, on this page.
      if (y + g + h <= available + kTolerance) {
        y += g + h;
        continue;
      }
      double room = available - y - g;
      // Negative room means the gap alone overflows, so the child moves whole; only the first
      // child of a piece that starts a page is told it is at the top.
      Split part =
          room >= 0 ? children_[i]->split(room, page_top && i == 0) : Split{nullptr, children_[i]};
      std::vector<PiecePtr> first(children_.begin(), children_.begin() + i);
      std::vector<PiecePtr> rest;
      if (part.first) first.push_back(part.first);
      if (part.rest) rest.push_back(part.rest);
      rest.insert(rest.end(), children_.begin() + i + 1, children_.end());
      // Runs only when nothing of child i was placed, so a block split across the page is never
      // moved back.
      if (!part.first) keep_together(first, rest, page_top);
      return {first.empty() ? nullptr : std::make_shared<StackPiece>(std::move(first)),
              rest.empty() ? nullptr : std::make_shared<StackPiece>(std::move(rest))};
    }
    return {std::make_shared<StackPiece>(children_), nullptr};
  }

  void draw(Canvas& canvas, double x, double y, Layer layer) const override {
    double top = y;
    for (std::size_t i = 0; i < children_.size(); ++i) {
      top += gap(i);
      children_[i]->draw(canvas, x, top, layer);
      top += children_[i]->height();
    }
  }

 private:
  double gap(std::size_t i) const {
    return i == 0 ? 0 : children_[i - 1]->space_after() + children_[i]->space_before();
  }

  // Nothing of the next block fits after `first`: the blocks at the end of `first` that must
  // stay with it move along to `rest`, unless that would leave the top of a page empty.
  static void keep_together(std::vector<PiecePtr>& first, std::vector<PiecePtr>& rest,
                            bool page_top) {
    std::size_t keep_from = first.size();
    while (true) {
      std::size_t j = keep_from;
      while (j > 0 && first[j - 1]->is_space()) --j;
      if (j == 0 || !first[j - 1]->keep_with_next()) break;
      keep_from = j - 1;
    }
    // Example: first ends with a kept heading and then a space; the loop skips the space, finds
    // the heading and sets keep_from to its index, so both move to rest, unless they are all of
    // first on a page top.
    if (keep_from == first.size() || (keep_from == 0 && page_top)) return;
    rest.insert(rest.begin(), first.begin() + keep_from, first.end());
    first.resize(keep_from);
  }

  std::vector<PiecePtr> children_;
  double height_ = 0;
};

}  // namespace

Stack::Stack(std::vector<BlockPtr> blocks) : blocks_(std::move(blocks)) {
  for (const auto& block : blocks_)
    if (!block) throw std::invalid_argument("stack holds a null block");
}

PiecePtr Stack::lay_out(const LayoutContext& context, double width) const {
  std::vector<PiecePtr> children;
  children.reserve(blocks_.size());
  for (const auto& block : blocks_) children.push_back(block->lay_out(context, width));
  return std::make_shared<StackPiece>(std::move(children));
}

}  // namespace flow
