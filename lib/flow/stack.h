#pragma once
// Blocks placed one below the other: the story of a document, or the content of a table cell.
// Neighbours are separated by the space after the one plus the space before the other; the
// space before the first block and after the last one are dropped, as they are at the top and
// bottom of a page. A block whose style keeps it with the next one (spaces between them
// aside) moves to the next page with it rather than end a page, unless it already starts the
// page.

#include <vector>

#include "lib/flow/block.h"

namespace flow {

class Stack : public Block {
 public:
  explicit Stack(std::vector<BlockPtr> blocks);
  PiecePtr lay_out(const LayoutContext& context, double width) const override;
  const std::vector<BlockPtr>& blocks() const { return blocks_; }

 private:
  std::vector<BlockPtr> blocks_;
};

inline BlockPtr stack(std::vector<BlockPtr> blocks) {
  return std::make_shared<Stack>(std::move(blocks));
}

}  // namespace flow
