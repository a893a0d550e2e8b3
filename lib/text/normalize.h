#pragma once
// Unicode normalisation of UTF-8 text. Thread-safe.

#include <string>
#include <string_view>

namespace text {

// The canonical composition (NFC) of `s`: "e" followed by U+0301 becomes "é", as a Mac's sync
// client may write a file name. Invalid UTF-8 throws std::invalid_argument.
std::string to_nfc(std::string_view s);

}  // namespace text
