#pragma once
// The faces the flow tests set text in: Liberation Sans, registered as "Sans", "Sans-Bold",
// "Sans-Italic" and "Sans-BoldItalic", plus helpers that render a story on a small page.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lib/flow/flow.h"
#include "tests/lib/flow/pdf_probe.h"

namespace flow_test {

inline const std::filesystem::path kFontDir = "/usr/share/fonts/truetype/liberation2";

inline std::filesystem::path font_file(const char* style) {
  return kFontDir / (std::string("LiberationSans-") + style + ".ttf");
}

inline bool fonts_present() { return std::filesystem::exists(font_file("Regular")); }

#define SKIP_WITHOUT_FONTS() \
  if (!flow_test::fonts_present()) GTEST_SKIP() << "Liberation Sans (fonts-liberation2) absent"

inline const flow::FontLibrary& fonts() {
  static const auto library = [] {
    auto lib = std::make_unique<flow::FontLibrary>();
    lib->add_face("Sans", font_file("Regular"));
    lib->add_face("Sans-Bold", font_file("Bold"));
    lib->add_face("Sans-Italic", font_file("Italic"));
    lib->add_face("Sans-BoldItalic", font_file("BoldItalic"));
    lib->link_family("Sans", "Sans", "Sans-Bold", "Sans-Italic", "Sans-BoldItalic");
    return lib;
  }();
  return *library;
}

inline const flow::Style kBody{"Sans", 10, 14, flow::Color::hex("#000000")};

// A page with a text area of 400 × 300 pt whose top-left corner is at (50, 40).
inline flow::PageSetup small_page() { return {{500, 400}, {50, 50, 40, 60}}; }

// Writes "{page} / {count}" at the bottom right of every page.
class Numbers : public flow::PageDecoration {
 public:
  void draw(flow::Canvas& canvas, int page, int count) override {
    canvas.text_line(std::to_string(page) + " / " + std::to_string(count), kBody,
                     canvas.page().width - 20, canvas.page().height - 20, flow::HAlign::kRight);
  }
};

inline std::string render(const std::vector<flow::BlockPtr>& story,
                          flow::PageSetup setup = small_page(),
                          flow::PageDecoration* decoration = nullptr) {
  return flow::render(fonts(), story, setup, {"Essai", "Tests", "2026-01-02T03:04:05"}, decoration);
}

// Words of a page joined by spaces, line by line as pdftotext -raw reads them.
inline std::vector<std::string> lines(const pdf_probe::Pdf& pdf, int page) {
  return pdf.raw_lines(page);
}

}  // namespace flow_test
