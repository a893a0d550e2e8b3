#include "lib/flow/document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>

#include "lib/flow/stack.h"

namespace flow {
namespace {

// Far beyond any real document; reaching it means the layout no longer makes progress.
constexpr std::size_t kMaxPages = 10000;

struct PangoContextDeleter {
  void operator()(PangoContext* p) const { g_object_unref(p); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<PangoContext, PangoContextDeleter> new_text_context(const FontMapLease& map) {
  std::unique_ptr<PangoContext, PangoContextDeleter> context(
      pango_font_map_create_context(map.get()));
  // Hinting and rounded glyph positions fit text to screen pixels; on paper they only make
  // lines wider than the face's metrics.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context.get(), 72.0);
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  return context;
}

std::vector<PiecePtr> paginate(const LayoutContext& context, const std::vector<BlockPtr>& story,
                               double width, double height) {
  std::vector<PiecePtr> pages;
  PiecePtr rest = Stack(story).lay_out(context, width);
  while (rest) {
    Split split = rest->split(height, true);
    if (!split.first && split.rest) throw LayoutError("a block does not fit on an empty page");
    if (split.first) pages.push_back(split.first);
    if (pages.size() > kMaxPages) throw LayoutError("the document never ends");
    rest = split.rest;
  }
  return pages;
}

void set_metadata(cairo_surface_t* surface, cairo_pdf_metadata_t key, const std::string& value) {
  if (value.empty()) return;
  gchar* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
  cairo_pdf_surface_set_metadata(surface, key, valid);
  g_free(valid);
}

}  // namespace

std::string render(const FontLibrary& fonts, const std::vector<BlockPtr>& story,
                   const PageSetup& setup, const DocumentInfo& info, PageDecoration* decoration) {
  const Margins& m = setup.margins;
  double width = setup.size.width - m.left - m.right;
  double height = setup.size.height - m.top - m.bottom;
  if (!(width > 0) || !(height > 0)) throw LayoutError("the margins leave no text area");

  // Declared first, so that it ends last: after every layout made with its map.
  const FontMapLease map = fonts.lease_font_map();
  auto text_context = new_text_context(map);
  LayoutContext context(fonts, text_context.get());
  std::vector<PiecePtr> pages = paginate(context, story, width, height);
  if (pages.empty()) pages.push_back(nullptr);  // a blank page rather than an empty file

  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_pdf_surface_create_for_stream(
      append_to_string, &bytes, setup.size.width, setup.size.height));
  set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, info.title);
  set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, info.author);
  set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, info.creation_date);
  {
    std::unique_ptr<cairo_t, CairoDeleter> cairo(cairo_create(surface.get()));
    Canvas canvas(cairo.get(), context, setup.size);
    int count = static_cast<int>(pages.size());
    for (int page = 0; page < count; ++page) {
      if (pages[page]) {
        for (Layer layer : {Layer::kBackground, Layer::kLines, Layer::kText})
          pages[page]->draw(canvas, m.left, m.top, layer);
      }
      if (decoration) decoration->draw(canvas, page + 1, count);
      cairo_show_page(cairo.get());
    }
    if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(std::string("PDF drawing failed: ") +
                               cairo_status_to_string(cairo_status(cairo.get())));
  }
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PDF output failed: ") +
                             cairo_status_to_string(cairo_surface_status(surface.get())));
  return bytes;
}

}  // namespace flow
