#pragma once
// TrueType faces registered under names, for documents that must look the same everywhere:
// only the registered files are ever used (never the system's fonts), and the PDF embeds the
// subset of each face that it uses.
//
// A FontLibrary is filled once (add_face, link_family: not while a document is rendered), then
// shared read-only by any number of threads. Text shaping state is not shareable between
// threads, so each thread that renders gets its own font map for the library, built on first
// use and released when the thread ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;

namespace flow {

// A font file that is missing, unreadable or not a font, or a name that cannot be registered.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FontLibrary {
 public:
  FontLibrary();
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // Reads the font file at `file` and registers its first face under `name`. Throws FontError
  // when the file is missing, unreadable or not a font, when `name` is empty or taken, or when
  // the face is indistinguishable from one already registered (same family, weight, slant).
  void add_face(const std::string& name, const std::filesystem::path& file);

  // Links four registered faces as the family `name`. A style that names the family gets its
  // regular face; `family_member` gives the others. The family may share its name with its
  // regular face. Throws FontError when a member is not a registered face or the name is taken
  // by another face or family.
  void link_family(const std::string& name, const std::string& regular, const std::string& bold,
                   const std::string& italic, const std::string& bold_italic);

  // The face of `family` with the given weight and slant; `family` may also be a plain face,
  // which is then its own only member. Throws std::invalid_argument for an unknown name.
  std::string family_member(std::string_view family, bool bold, bool italic) const;

  bool has_face(std::string_view name) const;

  // The font description that selects the face (or the regular face of the family) `name`,
  // without a size; owned by the library. Throws std::invalid_argument for an unknown name.
  const PangoFontDescription* description(std::string_view name) const;

  // This thread's font map over the registered files (built on first use, reused until the
  // thread ends). Throws FontError when a file can no longer be read by the first thread
  // that renders.
  PangoFontMap* font_map_for_this_thread() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace flow
