/*
 * Lays a Space out as a piece of its height that draws nothing. At a page break it goes whole when
 * it fits; otherwise split returns neither part, so the space is dropped.
 */
#include "lib/flow/space.h"

namespace flow {
namespace {

class SpacePiece : public Piece {
 public:
  explicit SpacePiece(double height) : height_(height) {}
  double height() const override { return height_; }
  bool is_space() const override { return true; }
  Split split(double available, bool) const override {
    if (height_ <= available) return {std::make_shared<SpacePiece>(height_), nullptr};
    return {nullptr, nullptr};
  }
  void draw(Canvas&, double, double, Layer) const override {}

 private:
  double height_;
};

}  // namespace

PiecePtr Space::lay_out(const LayoutContext&, double) const {
  return std::make_shared<SpacePiece>(height_);
}

}  // namespace flow
