#pragma once
// The look of a text block. Styles are plain values: derive one by copying another and
// changing what differs, e.g. `BODY.with_face("Sans-Bold").with_color(red)`.

#include <string>

#include "lib/flow/geometry.h"

namespace flow {

struct Style {
  std::string face;     // a face (or family) registered in the document's FontLibrary
  double size = 10;     // points
  double leading = 12;  // baseline to baseline, points
  Color color;
  double space_before = 0;      // dropped at the top of a page and of a table cell
  double space_after = 0;       // dropped at the bottom of a page and of a table cell
  bool keep_with_next = false;  // never left alone at the bottom of a page

  Style with_face(std::string value) const {
    Style s = *this;
    s.face = std::move(value);
    return s;
  }
  Style with_size(double value, double leading_value) const {
    Style s = *this;
    s.size = value;
    s.leading = leading_value;
    return s;
  }
  Style with_color(Color value) const {
    Style s = *this;
    s.color = value;
    return s;
  }
  Style with_space(double before, double after) const {
    Style s = *this;
    s.space_before = before;
    s.space_after = after;
    return s;
  }
  Style with_keep_with_next(bool value = true) const {
    Style s = *this;
    s.keep_with_next = value;
    return s;
  }
};

}  // namespace flow
