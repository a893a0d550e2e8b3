#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/lib/flow/test_fonts.h"

namespace {

using flow::FontError;
using flow::FontLibrary;
using flow_test::font_file;

TEST(FontLibrary, RefusesWhatCannotBeRegistered) {
  SKIP_WITHOUT_FONTS();
  velumo::support::TempDir dir("flow-test-");
  auto not_a_font = dir.path() / "notes.ttf";
  std::ofstream(not_a_font) << "pas une police";

  struct Case {
    const char* what;
    std::string name;
    std::filesystem::path file;
  };
  const Case cases[] = {
      {"missing file", "Autre", dir.path() / "absent.ttf"},
      {"not a font", "Autre", not_a_font},
      {"empty name", "", font_file("Italic")},
      {"name taken", "Sans", font_file("Italic")},
      {"same face again", "Copie", font_file("Regular")},
  };
  for (const auto& c : cases) {
    FontLibrary library;
    library.add_face("Sans", font_file("Regular"));
    EXPECT_THROW(library.add_face(c.name, c.file), FontError) << c.what;
    if (c.name != "Sans") {
      EXPECT_FALSE(library.has_face(c.name)) << c.what;
    }
  }
}

TEST(FontLibrary, FamilyLinksItsFourFaces) {
  SKIP_WITHOUT_FONTS();
  const auto& fonts = flow_test::fonts();
  EXPECT_EQ(fonts.family_member("Sans", false, false), "Sans");
  EXPECT_EQ(fonts.family_member("Sans", true, false), "Sans-Bold");
  EXPECT_EQ(fonts.family_member("Sans", false, true), "Sans-Italic");
  EXPECT_EQ(fonts.family_member("Sans", true, true), "Sans-BoldItalic");
  EXPECT_EQ(fonts.family_member("Sans-Bold", true, true), "Sans-Bold");
  EXPECT_THROW(fonts.family_member("Serif", false, false), std::invalid_argument);

  FontLibrary library;
  library.add_face("A", font_file("Regular"));
  library.add_face("A-Bold", font_file("Bold"));
  EXPECT_THROW(library.link_family("A", "A", "A-Bold", "A-Italic", "A-BoldItalic"), FontError);
  EXPECT_THROW(library.link_family("A-Bold", "A", "A-Bold", "A", "A-Bold"), FontError);
}

TEST(FontLibrary, UnknownFaceInAStyleFailsTheRendering) {
  SKIP_WITHOUT_FONTS();
  auto story = {flow::text("x", flow_test::kBody.with_face("Serif"))};
  EXPECT_THROW(flow_test::render(story), std::invalid_argument);
}

// Only registered files may ever be used: a character that the face lacks must not pull in a
// system font, or the document would look different from one machine to the next.
TEST(FontLibrary, NeverFallsBackOnSystemFonts) {
  SKIP_WITHOUT_FONTS();
  pdf_probe::Pdf pdf(flow_test::render({flow::text("Texte 漢字 ✓ אב", flow_test::kBody)}));
  auto fonts = pdf.fonts();
  ASSERT_FALSE(fonts.empty());
  for (const auto& row : fonts) EXPECT_NE(row.find("LiberationSans"), std::string::npos) << row;
}

// A thread builds its own font map on first use; a registered file that vanished by then must
// fail loudly rather than print the document with no glyphs.
TEST(FontLibrary, FileGoneBeforeAThreadRendersIsAnError) {
  SKIP_WITHOUT_FONTS();
  velumo::support::TempDir dir("flow-test-");
  auto copy = dir.path() / "face.ttf";
  std::filesystem::copy_file(font_file("Regular"), copy);
  FontLibrary library;
  library.add_face("Face", copy);
  std::filesystem::remove(copy);

  bool failed = false;
  std::thread([&] {
    try {
      flow::render(library, {flow::text("x", flow_test::kBody.with_face("Face"))},
                   flow_test::small_page(), {});
    } catch (const FontError&) {
      failed = true;
    }
  }).join();
  EXPECT_TRUE(failed);
}

}  // namespace
