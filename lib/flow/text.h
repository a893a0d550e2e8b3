#pragma once
// Text blocks: plain text in one style, wrapped at word boundaries to the available width
// (a word longer than a whole line is broken between characters) and split between lines at a
// page break. Every character prints as itself: nothing is read as markup. A line feed, or a
// carriage return followed by a line feed, forces a new line, so two in a row leave an empty
// line. Lines follow one another at exactly the style's leading.

#include <string>

#include "lib/flow/block.h"

namespace flow {

class Text : public Block {
 public:
  Text(std::string text, Style style);
  PiecePtr lay_out(const LayoutContext& context, double width) const override;

  const std::string& text() const { return text_; }
  const Style& style() const { return style_; }

 private:
  std::string text_;
  Style style_;
};

inline BlockPtr text(std::string value, Style style) {
  return std::make_shared<Text>(std::move(value), std::move(style));
}

}  // namespace flow
