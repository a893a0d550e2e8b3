#pragma once
// Shared by the document tests: skipping without the faces, a fixed creation date, and the
// lines of a page as pdftotext -raw reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pdf/fonts.h"
#include "app/pdf/frame.h"
#include "tests/lib/flow/pdf_probe.h"

namespace pdf_test {

inline bool fonts_present() {
  for (const auto& face : velumo::pdf::FONT_FILES)
    if (!std::filesystem::exists(velumo::pdf::FONT_DIR / face.file)) return false;
  return true;
}

#define SKIP_WITHOUT_FONTS() \
  if (!pdf_test::fonts_present()) GTEST_SKIP() << "Liberation Sans (fonts-liberation2) absent"

inline const velumo::pdf::BuildOptions kFixedDate{"2026-08-24T08:00:00"};

// The page of the first line equal to `line`, 0 when there is none.
inline int page_of(const pdf_probe::Pdf& pdf, const std::string& line) {
  for (int page = 1; page <= pdf.pages(); ++page) {
    auto lines = pdf.raw_lines(page);
    if (std::find(lines.begin(), lines.end(), line) != lines.end()) return page;
  }
  return 0;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace pdf_test
