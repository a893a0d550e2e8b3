/*
 * Hashing, text encoding, random tokens and comparison built on OpenSSL, with no state shared
 * between calls. A token is raw bytes from RAND_bytes turned into unpadded URL-safe base64 by the
 * encoder here, after which the raw bytes are wiped. Failed OpenSSL calls surface as
 * std::runtime_error.
 */
#include "lib/crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

namespace crypto {

// Each digest byte becomes two hex digits, high nibble first. For example, 0xA7 gives "a7", and a
// 32-byte SHA-256 digest gives 64 characters.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

std::string base64url(std::string_view text) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  auto byte = [&text](std::size_t i) -> unsigned long {
    return static_cast<unsigned char>(text[i]);
  };
  const std::size_t count = text.size();
  std::string encoded;
  // Reserves ceil(4n/3) characters, because no padding is added. For example, 5 bytes gives (20 +
  // 2) / 3 = 7.
  encoded.reserve((count * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    unsigned long group = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    encoded += kAlphabet[(group >> 18) & 63];
    encoded += kAlphabet[(group >> 12) & 63];
    encoded += kAlphabet[(group >> 6) & 63];
    encoded += kAlphabet[group & 63];
  }
  // A trailing byte gives two characters and two trailing bytes give three, with low bits
  // zero-filled. For example, "f" (0x66) gives indexes 25 and 32, which is "Zg".
  if (count - i == 1) {
    encoded += kAlphabet[byte(i) >> 2];
    encoded += kAlphabet[(byte(i) & 3) << 4];
  } else if (count - i == 2) {
    unsigned long group = (byte(i) << 8) | byte(i + 1);
    encoded += kAlphabet[(group >> 10) & 63];
    encoded += kAlphabet[(group >> 4) & 63];
    encoded += kAlphabet[(group & 15) << 2];
  }
  return encoded;
}

std::string random_token(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t done = 0; done < count;) {
    // RAND_bytes takes an int length, so the bytes are drawn in chunks of at most INT_MAX.
    int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
    if (RAND_bytes(bytes.data() + done, chunk) != 1) {
      throw std::runtime_error("secure random source failed");
    }
    done += static_cast<std::size_t>(chunk);
  }
  std::string token =
      base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return token;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Compares `a` with a buffer of its own length holding as much of `b` as fits, so that a
  // length mismatch costs the same as any other difference and reveals nothing about where
  // the texts part. Only the lengths themselves are public.
  std::string other(a.size(), '\0');
  std::copy_n(b.data(), std::min(a.size(), b.size()), other.data());
  int differ = CRYPTO_memcmp(a.data(), other.data(), a.size());
  OPENSSL_cleanse(other.data(), other.size());
  // With an empty `a`, nothing is compared, and the result is true only for an empty `b`.
  return (differ == 0) & (a.size() == b.size());
}

}  // namespace crypto
