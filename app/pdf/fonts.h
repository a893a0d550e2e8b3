#pragma once
// The four faces of Velumo's documents, loaded on first use.
//
// Documents are set in Liberation Sans (Debian's fonts-liberation2), metric-compatible with
// Arial, registered as "Velumo", "Velumo-Bold", "Velumo-Italic" and "Velumo-BoldItalic" and
// linked as the family "Velumo". Only the regular and bold faces are used, but a missing
// italic file fails the loading all the same: the set is installed whole or not at all.

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

#include "lib/flow/fonts.h"
#include "lib/threads/mutex.h"

namespace velumo::pdf {

// Where the face files live on this platform.
inline const std::filesystem::path FONT_DIR = "/usr/share/fonts/truetype/liberation2";

struct FontFile {
  std::string_view name;  // registered name
  std::string_view file;  // in the font folder
};

// In the order of registration: regular, bold, italic, bold italic.
inline constexpr std::array<FontFile, 4> FONT_FILES{{
    {"Velumo", "LiberationSans-Regular.ttf"},
    {"Velumo-Bold", "LiberationSans-Bold.ttf"},
    {"Velumo-Italic", "LiberationSans-Italic.ttf"},
    {"Velumo-BoldItalic", "LiberationSans-BoldItalic.ttf"},
}};

// Loads the faces of one folder once. Thread-safe: a caller that arrives while another
// loads waits for that loading. A failed loading keeps nothing, and the next call tries the
// whole loading again.
class FontLoader {
 public:
  explicit FontLoader(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // The loaded library, shared read-only. Throws flow::FontError when a face file is missing
  // or unreadable.
  std::shared_ptr<const flow::FontLibrary> get() EXCLUDES(mutex_);

 private:
  std::filesystem::path dir_;
  threads::Mutex mutex_;
  std::shared_ptr<const flow::FontLibrary> fonts_ GUARDED_BY(mutex_);
};

// The process's faces, from FONT_DIR, loaded at the first export.
std::shared_ptr<const flow::FontLibrary> fonts();

}  // namespace velumo::pdf
