#pragma once
// SHA-256, launch tokens and constant-time comparison over OpenSSL libcrypto. Thread-safe.

#include <string>
#include <string_view>

namespace crypto {

// Lower-case hexadecimal SHA-256 digest (64 characters) of `bytes`.
std::string sha256_hex(std::string_view bytes);

// `count` bytes from the system's secure random source, URL-safe Base64 without padding
// (32 bytes give 43 characters). Throws std::runtime_error if the source fails.
std::string random_token(std::size_t count = 32);

// URL-safe Base64 of `bytes` ("-" and "_" in place of "+" and "/"), without padding.
std::string base64url(std::string_view bytes);

// True when a and b are equal; the time taken does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace crypto
