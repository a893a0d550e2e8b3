/*
 * Implements the shared frame: the palette lookup, the rule that turns a JSON value into its shown
 * text, the block builders, the two page footers and build_pdf. Every builder passes its text
 * through paragraph, so an empty value prints as a dash in every document alike. build_pdf lays
 * out a single story with PageNumbers.
 */
#include "app/pdf/frame.h"

#include "app/lessons/lesson.h"
#include "app/pdf/fonts.h"

namespace velumo::pdf {
namespace {

// One colour pair for each domain, in the same order.
constexpr bool same_domains() {
  if (PALETTE.size() != lessons::DOMAINS.size()) return false;
  for (std::size_t i = 0; i < PALETTE.size(); ++i) {
    if (PALETTE[i].domain != lessons::DOMAINS[i].key) return false;
  }
  return true;
}
// Checked at compile time, so a domain added to one list and not the other stops the build.
static_assert(same_domains(), "PALETTE must colour the domains of lessons::DOMAINS in order");

}  // namespace

const DomainColors& palette_for(std::string_view domain) {
  for (const auto& entry : PALETTE)
    if (entry.domain == domain) return entry;
  // Nothing matched: fall back to the last entry, which is "other".
  return PALETTE.back();
}

std::string display_text(const nlohmann::ordered_json& value) {
  static const std::string kEmDash = "—";
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded:
      return kEmDash;
    case nlohmann::ordered_json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return text.empty() ? kEmDash : text;
    }
    case nlohmann::ordered_json::value_t::boolean:
      // Only true prints; false counts as no value and shows the dash.
      return value.get<bool>() ? "true" : kEmDash;
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
    case nlohmann::ordered_json::value_t::number_float:
      // Zero of any number type, 0.0 included, shows the dash; 3 prints "3" and 2.5 prints "2.5".
      return value == 0 ? kEmDash : value.dump();
    default:
      // Arrays and objects print as their JSON text unless they are empty.
      return value.empty() ? kEmDash : value.dump();
  }
}

flow::BlockPtr paragraph(const nlohmann::ordered_json& value, const flow::Style& style) {
  return flow::text(display_text(value), style);
}

flow::BlockPtr paragraph(std::string_view text, const flow::Style& style) {
  return flow::text(text.empty() ? "—" : std::string(text), style);
}

// The const char* and std::string overloads give string arguments an exact match. Without them,
// both the JSON and the string_view overloads would accept a string and the call would be
// ambiguous.
flow::BlockPtr paragraph(const char* text, const flow::Style& style) {
  return paragraph(std::string_view(text), style);
}

flow::BlockPtr paragraph(const std::string& text, const flow::Style& style) {
  return paragraph(std::string_view(text), style);
}

flow::BlockPtr heading(std::string_view text, flow::Color color) {
  static const flow::Style kHeading = BODY.with_face("Velumo-Bold")
                                          .with_size(12, 16)
                                          .with_space(flow::mm(4), flow::mm(2))
                                          .with_keep_with_next();
  return flow::text(std::string(text), kHeading.with_color(color));
}

flow::BlockPtr field_rows(const std::vector<FieldRow>& rows, flow::Color color,
                          flow::Color background) {
  // No rows gives an empty stack, so a section without fields draws nothing under its heading.
  if (rows.empty()) return flow::stack({});
  flow::Style label = SMALL.with_face("Velumo-Bold").with_color(color);
  flow::TableStyle style;
  // 38 + 148 = 186 mm, the A4 portrait text width inside MARGINS.
  style.columns = {flow::mm(38), flow::mm(148)};
  style.padding = {7, 7, 6, 6};
  style.valign = flow::VAlign::kTop;
  style.outer = {0.5, LINE};
  style.inner = {0.3, LINE};
  style.split_rows = true;
  std::vector<flow::Row> table_rows;
  for (const auto& [name, value] : rows) {
    table_rows.push_back(
        {flow::Cell(paragraph(name, label)).with_background(background), paragraph(value, BODY)});
  }
  return flow::table(std::move(table_rows), std::move(style));
}

namespace {

void footer_line(flow::Canvas& canvas, const std::string& text) {
  static const flow::Style kNumber = BODY.with_size(7, 9).with_color(MUTED);
  // Right-aligned to a point 12 mm in from the right edge and 7 mm short of the page height.
  canvas.text_line(text, kNumber, canvas.page().width - flow::mm(12),
                   canvas.page().height - flow::mm(7), flow::HAlign::kRight);
}

}  // namespace

void PageNumbers::draw(flow::Canvas& canvas, int page, int count) {
  footer_line(canvas, std::to_string(page) + " / " + std::to_string(count));
}

void RunningFooter::draw(flow::Canvas& canvas, int page, int count) {
  footer_line(canvas, prefix_ + "page " + std::to_string(page) + " / " + std::to_string(count));
}

std::string build_pdf(const std::vector<flow::BlockPtr>& story, std::string_view title,
                      flow::PageSize pagesize, const BuildOptions& options) {
  // fonts() returns the shared library, which is loaded at the first call only.
  auto library = fonts();
  PageNumbers numbers;
  return flow::render(*library, story, page_setup(pagesize),
                      {std::string(title), "Velumo", options.creation_date}, &numbers);
}

}  // namespace velumo::pdf
