#include "lib/flow/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <atomic>
#include <fstream>
#include <mutex>

namespace flow {
namespace {

std::atomic<std::uint64_t> next_library_id{1};

// One font map of one library, owned by the thread that built it.
struct ThreadFontMap {
  std::uint64_t library = 0;
  std::uint64_t generation = 0;
  PangoFontMap* map = nullptr;
};

// Font maps crash when shared between threads, so every thread keeps its own; a handful is
// plenty, since a process normally holds a single library.
struct ThreadFontMaps {
  static constexpr std::size_t kMax = 4;
  std::vector<ThreadFontMap> maps;
  ~ThreadFontMaps() {
    for (auto& entry : maps) g_object_unref(entry.map);
  }
};

thread_local ThreadFontMaps thread_maps;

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
  std::mutex config_mutex;
  FcConfig* config = nullptr;
  std::uint64_t config_generation = 0;

  ~Impl() {
    for (auto& face : faces) pango_font_description_free(face.description);
    if (config) FcConfigDestroy(config);
  }

  // The configuration of the faces registered so far, with a reference for the caller.
  FcConfig* current_config() {
    std::lock_guard lock(config_mutex);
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

PangoFontMap* FontLibrary::font_map_for_this_thread() const {
  auto& maps = thread_maps.maps;
  for (auto& entry : maps) {
    if (entry.library == impl_->id && entry.generation == impl_->generation) return entry.map;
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

  // Drop entries of libraries that changed or of which there are too many.
  std::erase_if(maps, [&](ThreadFontMap& entry) {
    if (entry.library != impl_->id) return false;
    g_object_unref(entry.map);
    return true;
  });
  if (maps.size() >= ThreadFontMaps::kMax) {
    g_object_unref(maps.front().map);
    maps.erase(maps.begin());
  }
  maps.push_back({impl_->id, impl_->generation, map});
  return map;
}

}  // namespace flow
