#pragma once
// A vertical space of a fixed height. A space that does not fit at the bottom of a page is
// dropped: it is neither cut short nor carried over to the next page.

#include "lib/flow/block.h"

namespace flow {

class Space : public Block {
 public:
  explicit Space(double height) : height_(height < 0 ? 0 : height) {}
  PiecePtr lay_out(const LayoutContext& context, double width) const override;
  double height() const { return height_; }

 private:
  double height_;
};

inline BlockPtr space(double height) { return std::make_shared<Space>(height); }

}  // namespace flow
