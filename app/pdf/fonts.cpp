/*
 * Loads the face set once per FontLoader under its mutex and shares it read-only; fonts() keeps a
 * single loader for FONT_DIR in a function-local static, built once even when first calls race.
 */
#include "app/pdf/fonts.h"

namespace velumo::pdf {

std::shared_ptr<const flow::FontLibrary> FontLoader::get() {
  const threads::MutexLock lock(mutex_);
  if (fonts_) return fonts_;
  auto library = std::make_shared<flow::FontLibrary>();
  for (const auto& face : FONT_FILES) library->add_face(std::string(face.name), dir_ / face.file);
  library->link_family("Velumo", "Velumo", "Velumo-Bold", "Velumo-Italic", "Velumo-BoldItalic");
  fonts_ = std::move(library);
  return fonts_;
}

std::shared_ptr<const flow::FontLibrary> fonts() {
  static FontLoader loader(FONT_DIR);
  return loader.get();
}

}  // namespace velumo::pdf
