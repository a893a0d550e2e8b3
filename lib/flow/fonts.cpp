#include "lib/flow/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <fstream>
#include <utility>

#include "lib/threads/mutex.h"

namespace flow {
namespace {

std::atomic<std::uint64_t> next_library_id{1};

// Font maps that no document uses at the moment, beyond which a returned map is released.
constexpr std::size_t kMaxIdleMaps = 8;

}  // namespace

struct FontLibrary::Impl {
  struct Face {
    std::string name;
    std::filesystem::path file;
    PangoFontDescription* description = nullptr;
  };
  struct Family {
    std::string name;
    std::array<std::string, 4> members;  // regular, bold, italic, bold italic
  };

  std::uint64_t id = next_library_id++;
  std::uint64_t generation = 0;
  std::vector<Face> faces;
  std::vector<Family> families;

  // One font configuration for all threads: it is never changed once built, and building one
  // per thread would leak memory inside the text libraries with every thread.
  threads::Mutex config_mutex;
  FcConfig* config GUARDED_BY(config_mutex) = nullptr;
  std::uint64_t config_generation GUARDED_BY(config_mutex) = 0;

  // Font maps crash when two threads use one at the same time, and building one costs more
  // than a small document (fonts opened, glyph caches filled). So each document leases a map
  // for itself alone and gives it back when done; the next document takes it again, whichever
  // thread it runs on. The lock hands the map over between threads.
  threads::Mutex maps_mutex;
  // (generation, map)
  std::vector<std::pair<std::uint64_t, PangoFontMap*>> idle_maps GUARDED_BY(maps_mutex);
  std::size_t maps_built GUARDED_BY(maps_mutex) = 0;

  ~Impl() {
    for (auto& [built_for, map] : idle_maps) g_object_unref(map);
    for (auto& face : faces) pango_font_description_free(face.description);
    if (config) FcConfigDestroy(config);
  }

  // The configuration of the faces registered so far, with a reference for the caller.
  FcConfig* current_config() {
    const threads::MutexLock lock(config_mutex);
    if (!config || config_generation != generation) {
      // A private configuration that knows only the registered files: no system font can
      // stand in for a missing glyph or face.
      FcConfig* fresh = FcConfigCreate();
      if (!fresh) throw std::bad_alloc();
      FcConfigSetRescanInterval(fresh, 0);
      for (const auto& face : faces) {
        if (!FcConfigAppFontAddFile(fresh, reinterpret_cast<const FcChar8*>(face.file.c_str()))) {
          FcConfigDestroy(fresh);
          throw FontError("font file unreadable: " + face.file.string());
        }
      }
      if (config) FcConfigDestroy(config);
      config = fresh;
      config_generation = generation;
    }
    FcConfigReference(config);
    return config;
  }

  const Face* face(std::string_view name) const {
    for (const auto& f : faces)
      if (f.name == name) return &f;
    return nullptr;
  }
  const Family* family(std::string_view name) const {
    for (const auto& f : families)
      if (f.name == name) return &f;
    return nullptr;
  }
};

FontLibrary::FontLibrary() : impl_(std::make_unique<Impl>()) {}
FontLibrary::~FontLibrary() = default;

void FontLibrary::add_face(const std::string& name, const std::filesystem::path& file) {
  if (name.empty()) throw FontError("font face name is empty");
  if (impl_->face(name) || impl_->family(name))
    throw FontError("font face name already registered: " + name);
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error))
    throw FontError("font file missing: " + file.string());
  if (!std::ifstream(file, std::ios::binary).good())
    throw FontError("font file unreadable: " + file.string());

  int count = 0;
  FcPattern* pattern =
      FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!pattern) throw FontError("not a font file: " + file.string());
  PangoFontDescription* description = pango_fc_font_description_from_pattern(pattern, FALSE);
  FcPatternDestroy(pattern);

  // Faces are selected by family, weight and slant; two faces alike in all three could not
  // both be reached.
  for (const auto& other : impl_->faces) {
    if (pango_font_description_equal(other.description, description)) {
      pango_font_description_free(description);
      throw FontError("font file " + file.string() + " repeats the face " + other.name);
    }
  }
  impl_->faces.push_back({name, file, description});
  ++impl_->generation;
}

void FontLibrary::link_family(const std::string& name, const std::string& regular,
                              const std::string& bold, const std::string& italic,
                              const std::string& bold_italic) {
  if (name.empty()) throw FontError("font family name is empty");
  if (impl_->family(name) || (impl_->face(name) && name != regular))
    throw FontError("font family name already registered: " + name);
  std::array<std::string, 4> members{regular, bold, italic, bold_italic};
  for (const auto& member : members)
    if (!impl_->face(member)) throw FontError("font family member not registered: " + member);
  impl_->families.push_back({name, members});
}

std::string FontLibrary::family_member(std::string_view family, bool bold, bool italic) const {
  if (const auto* f = impl_->family(family)) return f->members[(bold ? 1 : 0) + (italic ? 2 : 0)];
  if (impl_->face(family)) return std::string(family);
  throw std::invalid_argument("unknown font family: " + std::string(family));
}

bool FontLibrary::has_face(std::string_view name) const {
  return impl_->face(name) || impl_->family(name);
}

const PangoFontDescription* FontLibrary::description(std::string_view name) const {
  if (const auto* face = impl_->face(name)) return face->description;
  if (const auto* family = impl_->family(name)) return impl_->face(family->members[0])->description;
  throw std::invalid_argument("unknown font face: " + std::string(name));
}

FontMapLease FontLibrary::lease_font_map() const {
  {
    const threads::MutexLock lock(impl_->maps_mutex);
    auto& idle = impl_->idle_maps;
    while (!idle.empty()) {
      const auto [generation, map] = idle.back();
      idle.pop_back();
      if (generation == impl_->generation) return FontMapLease(*this, map);
      g_object_unref(map);  // built before a face was added
    }
  }

  FcConfig* config = impl_->current_config();
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!map) {
    FcConfigDestroy(config);
    throw std::runtime_error("no FreeType font map available");
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);  // the map holds its own reference
  // Sizes are points and the PDF's unit is the point: 72 units per inch, not the screen's 96.
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
  {
    const threads::MutexLock lock(impl_->maps_mutex);
    ++impl_->maps_built;
  }
  return FontMapLease(*this, map);
}

std::size_t FontLibrary::font_maps_built() const {
  const threads::MutexLock lock(impl_->maps_mutex);
  return impl_->maps_built;
}

void FontLibrary::give_back(PangoFontMap* map) const {
  {
    const threads::MutexLock lock(impl_->maps_mutex);
    if (impl_->idle_maps.size() < kMaxIdleMaps) {
      impl_->idle_maps.emplace_back(impl_->generation, map);
      return;
    }
  }
  g_object_unref(map);
}

FontMapLease::~FontMapLease() {
  if (map_) library_->give_back(map_);
}

FontMapLease::FontMapLease(FontMapLease&& other) noexcept
    : library_(other.library_), map_(std::exchange(other.map_, nullptr)) {}

}  // namespace flow
