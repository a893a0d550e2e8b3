#pragma once
// The frame shared by Velumo's PDF documents: colours, the colours of each subject domain,
// the base text styles, the builders of the common blocks, the page numbers and `build_pdf`.
// Everything here is a constant or a pure function, safe to use from any thread.

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/flow/flow.h"

namespace velumo::pdf {

inline constexpr flow::Color INK = flow::Color::hex("#263b44");    // body text, titles
inline constexpr flow::Color MUTED = flow::Color::hex("#687981");  // small text, page numbers
inline constexpr flow::Color LINE = flow::Color::hex("#d7e0e4");   // table borders and lines

struct DomainColors {
  std::string_view domain;  // "languages", "maths", "world" or "other"
  flow::Color line;
  flow::Color tint;
};

inline constexpr std::array<DomainColors, 4> PALETTE{{
    {"languages", flow::Color::hex("#d9b227"), flow::Color::hex("#fff6d0")},
    {"maths", flow::Color::hex("#d45050"), flow::Color::hex("#ffedeb")},
    {"world", flow::Color::hex("#52965c"), flow::Color::hex("#edf7e9")},
    {"other", flow::Color::hex("#8c99a4"), flow::Color::hex("#eff2f5")},
}};

// The colours of a domain key; those of "other" for any text that is not a key.
const DomainColors& palette_for(std::string_view domain);

// Body text, small text and document titles. Further styles derive from these on the spot.
inline const flow::Style BODY{"Velumo", 9, 12, INK, 0, 0, false};
inline const flow::Style SMALL = BODY.with_size(7.5, 10).with_color(MUTED);
inline const flow::Style TITLE =
    BODY.with_face("Velumo-Bold").with_size(18, 23).with_space(0, flow::mm(4));

// A4 portrait (lesson sheets) and landscape (planner weeks).
inline constexpr flow::PageSize A4_PORTRAIT = flow::A4;
inline constexpr flow::PageSize A4_LANDSCAPE = flow::landscape(flow::A4);
// Left, right, top, bottom.
inline constexpr flow::Margins MARGINS{flow::mm(12), flow::mm(12), flow::mm(10), flow::mm(13)};

// A text block of `value` as the user wrote it. An absent (null), empty, zero or false value
// shows "—"; any other value its text (a whole number its digits). Every character prints as
// itself, and each line feed (or CR LF) starts a new line.
flow::BlockPtr paragraph(const nlohmann::ordered_json& value, const flow::Style& style = BODY);
flow::BlockPtr paragraph(std::string_view text = "", const flow::Style& style = BODY);
flow::BlockPtr paragraph(const char* text, const flow::Style& style = BODY);
flow::BlockPtr paragraph(const std::string& text, const flow::Style& style = BODY);

// The text `paragraph` shows for `value`, line breaks not yet applied.
std::string display_text(const nlohmann::ordered_json& value);

// A section heading: bold 12 pt on 16 pt in `color`, 4 mm above and 2 mm below, never left
// alone at the bottom of a page. `text` prints literally.
flow::BlockPtr heading(std::string_view text, flow::Color color);

using FieldRow = std::pair<nlohmann::ordered_json, nlohmann::ordered_json>;  // label, value

// The label/value table across the page (38 mm + 148 mm): bold small labels in `color` on a
// `background` column, values in BODY; rows split across pages where needed.
flow::BlockPtr field_rows(const std::vector<FieldRow>& rows, flow::Color color,
                          flow::Color background);

// Writes "{page} / {count}" on every page, right-aligned 12 mm from the right edge, on a
// baseline 7 mm above the bottom edge, over the page's content.
class PageNumbers : public flow::PageDecoration {
 public:
  void draw(flow::Canvas& canvas, int page, int count) override;
};

// Writes "{prefix}page {page} / {count}" where PageNumbers writes its numbers, for documents
// that bind several sheets and number their pages through.
class RunningFooter : public flow::PageDecoration {
 public:
  explicit RunningFooter(std::string prefix) : prefix_(std::move(prefix)) {}
  void draw(flow::Canvas& canvas, int page, int count) override;

 private:
  std::string prefix_;
};

// What a sheet is made of before it becomes a document: its blocks and its title.
struct Sheet {
  std::vector<flow::BlockPtr> story;
  std::string title;
};

// The page setup of every sheet: `pagesize` within MARGINS.
inline flow::PageSetup page_setup(flow::PageSize pagesize) { return {pagesize, MARGINS}; }

struct BuildOptions {
  // "YYYY-MM-DDThh:mm:ss" to fix the document's creation date (identical output from run to
  // run); empty for the time of the build.
  std::string creation_date;
};

// Lays `story` out on pages of `pagesize` within MARGINS, numbers the pages and returns the
// PDF file, whose Title is `title` and Author "Velumo". Loads the fonts at the first call.
// Throws flow::FontError when the fonts cannot be loaded, flow::LayoutError when a block fits
// on no page. Safe to call from several threads at once.
std::string build_pdf(const std::vector<flow::BlockPtr>& story, std::string_view title,
                      flow::PageSize pagesize = A4_PORTRAIT, const BuildOptions& options = {});

}  // namespace velumo::pdf
