#pragma once
// TrueType faces registered under names, for documents that must look the same everywhere:
// only the registered files are ever used (never the system's fonts), and the PDF embeds the
// subset of each face that it uses.
//
// A FontLibrary is filled once (add_face, link_family: not while a document is rendered), then
// shared read-only by any number of threads. Text shaping state is not shareable between
// threads at once, so each document leases a font map for itself alone and gives it back when
// done, for the next document on any thread: only the first documents that run at the same
// time pay for building one.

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

class FontLibrary;

// A font map of a FontLibrary for the use of one thread at a time, from the lease to its end
// (every context and layout made from it must be gone by then); the map then goes back to the
// library. Move-only.
class FontMapLease {
 public:
  ~FontMapLease();
  FontMapLease(FontMapLease&& other) noexcept;
  FontMapLease(const FontMapLease&) = delete;
  FontMapLease& operator=(const FontMapLease&) = delete;
  FontMapLease& operator=(FontMapLease&&) = delete;

  PangoFontMap* get() const { return map_; }

 private:
  friend class FontLibrary;
  FontMapLease(const FontLibrary& library, PangoFontMap* map) : library_(&library), map_(map) {}
  const FontLibrary* library_;
  PangoFontMap* map_;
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

  // A font map over the registered files that no one else uses until the lease ends: one
  // given back earlier, else a new one. Thread-safe. Throws FontError when a file can no
  // longer be read when the first map is built.
  FontMapLease lease_font_map() const;

  // How many font maps were built so far (for tests).
  std::size_t font_maps_built() const;

 private:
  friend class FontMapLease;
  void give_back(PangoFontMap* map) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace flow
