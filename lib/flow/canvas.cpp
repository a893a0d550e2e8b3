/*
 * Formats colours as hex and implements LayoutContext and Canvas over Pango and cairo. Text passes
 * through valid_utf8 before Pango sees it. Each layout or metric query copies the face's
 * description from the font library, sizes it to the style, and frees the copy once Pango has used
 * it. Canvas methods set the cairo source colour on every call, so no colour carries over between
 * calls.
 */
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>

#include "lib/flow/block.h"
#include "lib/flow/fonts.h"

namespace flow {

std::string Color::to_hex() const {
  char text[8];
  // "#" plus six hex digits plus the terminating NUL fill the eight bytes exactly; r 255, g 128, b
  // 0 gives "#ff8000".
  std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
  return text;
}

namespace {

// Pango refuses invalid UTF-8 (and NUL bytes) with a warning and drops the text; replace
// such bytes instead, so that the rest of a user's text still prints.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  // GLib returns a new string with each invalid sequence replaced by U+FFFD; it is copied into
  // `result` and then released with g_free.
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(fixed);
  g_free(fixed);
  return result;
}

PangoFontDescription* sized_description(const LayoutContext& context, const Style& style) {
  PangoFontDescription* description =
      pango_font_description_copy(context.fonts().description(style.face));
  // Absolute size is in device units, which the 72-per-inch context makes points; a size of 10
  // becomes 10 × 1024 = 10240 Pango units.
  pango_font_description_set_absolute_size(description, style.size * PANGO_SCALE);
  return description;
}

}  // namespace

PangoLayout* LayoutContext::new_layout(std::string_view text, const Style& style) const {
  PangoFontDescription* description = sized_description(*this, style);
  PangoLayout* layout = pango_layout_new(pango_);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  std::string clean = valid_utf8(text);
  // The length is passed explicitly, so the text need not end in a NUL.
  pango_layout_set_text(layout, clean.data(), static_cast<int>(clean.size()));
  return layout;
}

double LayoutContext::baseline_offset(const Style& style) const {
  PangoFontDescription* description = sized_description(*this, style);
  // The returned metrics are reference-counted and released once ascent and descent have been
  // read.
  PangoFontMetrics* metrics = pango_context_get_metrics(pango_, description, nullptr);
  pango_font_description_free(description);
  double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
  double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  // Leading 14 with ascent 9 and descent 3 gives (14 − 12) / 2 + 9 = 10 points from the box top to
  // the baseline.
  return (style.leading - ascent - descent) / 2 + ascent;
}

void Canvas::set_color(Color color) {
  // Colour channels run from 0 to 255, and cairo expects 0 to 1.
  cairo_set_source_rgb(cairo_, color.r / 255.0, color.g / 255.0, color.b / 255.0);
}

void Canvas::fill_rect(double x, double y, double width, double height, Color color) {
  set_color(color);
  cairo_rectangle(cairo_, x, y, width, height);
  cairo_fill(cairo_);
}

void Canvas::line(double x0, double y0, double x1, double y1, double width, Color color) {
  // A zero or negative width draws nothing and leaves the source colour unchanged.
  if (width <= 0) return;
  set_color(color);
  cairo_set_line_width(cairo_, width);
  cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cairo_, x0, y0);
  cairo_line_to(cairo_, x1, y1);
  cairo_stroke(cairo_);
}

void Canvas::frame(double x, double y, double width, double height, double line_width,
                   Color color) {
  if (line_width <= 0) return;
  set_color(color);
  cairo_set_line_width(cairo_, line_width);
  cairo_set_line_join(cairo_, CAIRO_LINE_JOIN_MITER);
  cairo_rectangle(cairo_, x, y, width, height);
  cairo_stroke(cairo_);
}

void Canvas::text_line(std::string_view text, const Style& style, double x, double baseline,
                       HAlign align) {
  PangoLayout* layout = context_.new_layout(text, style);
  // Only the layout's first line is drawn, so any text after a line break in `text` is not shown.
  PangoLayoutLine* first = pango_layout_get_line_readonly(layout, 0);
  PangoRectangle logical;
  pango_layout_line_get_extents(first, nullptr, &logical);
  double width = logical.width / double(PANGO_SCALE);
  // For x 100 and width 40, centred text starts at 80 and right-aligned text at 60.
  double start = align == HAlign::kLeft ? x : align == HAlign::kCenter ? x - width / 2 : x - width;
  set_color(style.color);
  // Subtracting the logical x offset makes the line's logical box begin exactly at `start`. The
  // line is drawn with its baseline at the current point.
  cairo_move_to(cairo_, start - logical.x / double(PANGO_SCALE), baseline);
  pango_cairo_show_layout_line(cairo_, first);
  g_object_unref(layout);
}

}  // namespace flow
