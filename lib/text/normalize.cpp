#include "lib/text/normalize.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <stdexcept>

#include "lib/text/unicode_string.h"

namespace text {
namespace {

// ICU makes its normaliser once, behind a lock of its own that the thread sanitizer cannot see
// into; taking it once behind a static of ours orders every later use after that making.
const icu::Normalizer2& nfc_normalizer() {
  static const icu::Normalizer2* const normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU: normalisation NFC indisponible");
    return made;
  }();
  return *normalizer;
}

}  // namespace

std::string to_nfc(std::string_view s) {
  // Pure ASCII is its own composition, and file names mostly are.
  bool ascii = true;
  for (const char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString composed = nfc_normalizer().normalize(detail::to_unicode(s), status);
  if (U_FAILURE(status)) throw std::invalid_argument("texte non normalisable");
  return detail::to_utf8(composed);
}

}  // namespace text
