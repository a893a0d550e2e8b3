/*
 * Lays out stories of blocks into pages and renders them as a PDF held in memory. Composer::State
 * holds a leased font map, a text context set up for print, the LayoutContext built on both, and
 * the parts laid out so far. add lays a part out at once and inserts it at a position. render then
 * walks every page of every part in order, switching page size and setting labels and outline
 * entries. It draws each page's three layers and then the decoration with the final page count,
 * collecting cairo's output stream into a string. The free render builds a one-part Composer.
 */
#include "lib/flow/document.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <utility>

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

// Cairo's write callback appends each chunk to the string passed as closure and always reports
// success.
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
  // At 72 per inch one point equals one device unit, so font sizes and page coordinates share a
  // scale.
  pango_cairo_context_set_resolution(context.get(), 72.0);
  pango_context_set_round_glyph_positions(context.get(), FALSE);
  return context;
}

std::vector<PiecePtr> paginate(const LayoutContext& context, const std::vector<BlockPtr>& story,
                               double width, double height) {
  std::vector<PiecePtr> pages;
  // The whole story is laid out once as a single stack. Each pass splits the remainder at the page
  // height, with page_top true because every split starts a fresh page.
  PiecePtr rest = Stack(story).lay_out(context, width);
  while (rest) {
    Split split = rest->split(height, true);
    // Nothing fits on an empty page yet something remains, so another pass would split the same
    // piece forever.
    if (!split.first && split.rest) throw LayoutError("a block does not fit on an empty page");
    // When both halves are null the piece vanished at the break, and no page is added.
    if (split.first) pages.push_back(split.first);
    // The check follows the push, so at most 10001 pages are collected before this throws.
    if (pages.size() > kMaxPages) throw LayoutError("the document never ends");
    rest = split.rest;
  }
  return pages;
}

void set_metadata(cairo_surface_t* surface, cairo_pdf_metadata_t key, const std::string& value) {
  // An empty value sets no metadata entry.
  if (value.empty()) return;
  gchar* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
  cairo_pdf_surface_set_metadata(surface, key, valid);
  g_free(valid);
}

std::string valid_text(const std::string& value) {
  gchar* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

// The text area of `setup`; throws when the margins leave none.
std::pair<double, double> text_area(const PageSetup& setup) {
  const Margins& m = setup.margins;
  double width = setup.size.width - m.left - m.right;
  double height = setup.size.height - m.top - m.bottom;
  // Written as negations so that a NaN width or height is rejected too. A 595-point page with
  // 300-point left and right margins leaves −5 and throws.
  if (!(width > 0) || !(height > 0)) throw LayoutError("the margins leave no text area");
  return {width, height};
}

struct LaidOutPart {
  PageSetup setup;
  std::vector<Bookmark> bookmarks;
  std::string label;
  std::vector<PiecePtr> pages;  // a null page is a blank one
};

}  // namespace

struct Composer::State {
  // Declared first, so that it ends last: after every layout made with its map.
  FontMapLease map;
  std::unique_ptr<PangoContext, PangoContextDeleter> text_context;
  LayoutContext context;
  std::vector<LaidOutPart> parts;

  // Members are initialised in declaration order, so the map is leased before the text context is
  // created from it.
  explicit State(const FontLibrary& fonts)
      : map(fonts.lease_font_map()),
        text_context(new_text_context(map)),
        context(fonts, text_context.get()) {}

  std::vector<PiecePtr> lay_out(const std::vector<BlockPtr>& story, const PageSetup& setup) const {
    const auto [width, height] = text_area(setup);
    std::vector<PiecePtr> pages = paginate(context, story, width, height);
    // An empty story still yields one page, drawn blank.
    if (pages.empty()) pages.push_back(nullptr);  // a blank page rather than no page
    return pages;
  }
};

Composer::Composer(const FontLibrary& fonts) : state_(std::make_unique<State>(fonts)) {}

Composer::~Composer() = default;

int Composer::count_pages(const std::vector<BlockPtr>& story, const PageSetup& setup) const {
  return static_cast<int>(state_->lay_out(story, setup).size());
}

int Composer::add(Part part, std::size_t position) {
  LaidOutPart laid_out{part.setup, std::move(part.bookmarks), std::move(part.label),
                       state_->lay_out(part.story, part.setup)};
  const int count = static_cast<int>(laid_out.pages.size());
  auto& parts = state_->parts;
  // A position past the end appends the part.
  parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(std::min(position, parts.size())),
               std::move(laid_out));
  return count;
}

int Composer::pages() const {
  std::size_t count = 0;
  for (const auto& part : state_->parts) count += part.pages.size();
  return static_cast<int>(count);
}

std::string Composer::render(const DocumentInfo& info, PageDecoration* decoration) {
  auto& parts = state_->parts;
  // With no parts, a single blank page at the default setup is rendered, so the PDF is never
  // empty.
  if (parts.empty()) parts.push_back({PageSetup{}, {}, {}, {nullptr}});
  // Once any part has a label, every page gets one. Unlabelled parts fall back to the page number,
  // so a two-page part labelled "i" followed by a three-page unlabelled part gives "i", "i", "3",
  // "4", "5".
  const bool labelled = std::any_of(parts.begin(), parts.end(),
                                    [](const LaidOutPart& part) { return !part.label.empty(); });

  std::string bytes;
  PageSize current = parts.front().setup.size;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_pdf_surface_create_for_stream(append_to_string, &bytes, current.width, current.height));
  set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, info.title);
  set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, info.author);
  set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, info.creation_date);
  {
    std::unique_ptr<cairo_t, CairoDeleter> cairo(cairo_create(surface.get()));
    const int count = pages();
    int number = 0;
    std::vector<int> outline;  // the last entry of each level
    for (const LaidOutPart& part : parts) {
      for (std::size_t i = 0; i < part.pages.size(); ++i) {
        ++number;
        if (!(part.setup.size == current)) {
          current = part.setup.size;
          cairo_pdf_surface_set_size(surface.get(), current.width, current.height);
        }
        if (labelled) {
          const std::string label = part.label.empty() ? std::to_string(number) : part.label;
          cairo_pdf_surface_set_page_label(surface.get(), valid_text(label).c_str());
        }
        if (i == 0) {
          // Bookmarks point at the first page of their part.
          const std::string link = "page=" + std::to_string(number);
          for (const Bookmark& bookmark : part.bookmarks) {
            // The level is clamped to 0 through the current outline depth. If the outline holds
            // entries a and b, a level of 5 becomes 2 with parent b, and level 0 hangs from the
            // root.
            const std::size_t level =
                std::min(static_cast<std::size_t>(std::max(bookmark.level, 0)), outline.size());
            const int parent = level == 0 ? CAIRO_PDF_OUTLINE_ROOT : outline[level - 1];
            const int id = cairo_pdf_surface_add_outline(surface.get(), parent,
                                                         valid_text(bookmark.title).c_str(),
                                                         link.c_str(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
            // Truncating to the level and pushing the new id makes it the last entry at its level,
            // dropping deeper entries so later bookmarks nest under it.
            outline.resize(level);
            outline.push_back(id);
          }
        }
        Canvas canvas(cairo.get(), state_->context, current);
        if (part.pages[i]) {
          // Each layer is drawn over the whole page before the next, so backgrounds never cover
          // lines or text.
          for (Layer layer : {Layer::kBackground, Layer::kLines, Layer::kText})
            part.pages[i]->draw(canvas, part.setup.margins.left, part.setup.margins.top, layer);
        }
        // The decoration is drawn after the content, with the page number counted across all parts
        // and the total page count.
        if (decoration) decoration->draw(canvas, number, count);
        cairo_show_page(cairo.get());
      }
    }
    // Cairo errors are sticky, so one check after the last page catches a failure on any page.
    if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(std::string("PDF drawing failed: ") +
                               cairo_status_to_string(cairo_status(cairo.get())));
  }
  // Finishing flushes the remaining PDF output into `bytes` through the callback, so it must
  // happen before the status check and the return.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PDF output failed: ") +
                             cairo_status_to_string(cairo_surface_status(surface.get())));
  return bytes;
}

std::string render(const FontLibrary& fonts, const std::vector<BlockPtr>& story,
                   const PageSetup& setup, const DocumentInfo& info, PageDecoration* decoration) {
  // Called only for its check, so margins that leave no text area throw before a font map is
  // leased.
  text_area(setup);
  Composer composer(fonts);
  composer.add({story, setup, {}, {}});
  return composer.render(info, decoration);
}

}  // namespace flow
