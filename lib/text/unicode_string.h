#pragma once
// Conversions between UTF-8 and ICU's UTF-16 strings, shared by the files of this module.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace text::detail {

// Throws std::invalid_argument for invalid UTF-8: ICU would silently replace the bad bytes.
icu::UnicodeString to_unicode(std::string_view s);

std::string to_utf8(const icu::UnicodeString& u);

}  // namespace text::detail
