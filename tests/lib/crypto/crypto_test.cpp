/*
 * Checks the crypto helpers against fixed expected outputs: SHA-256 as lower-case hex, unpadded
 * URL-safe Base64, random tokens written in that alphabet, and a comparison of whole strings. Each
 * test runs a table of cases in a loop and puts the case in the failure message.
 */
#include "lib/crypto/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(Sha256Hex, KnownAnswers) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Digests are 64 lower-case hex characters; the cases cover the empty input, an input longer
  // than one block and a million bytes.
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Bytes, not text: a NUL must not end the input.
      {std::string("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters are traced, so the million-byte case does not flood the output.
    SCOPED_TRACE(c.input.substr(0, 20));
    EXPECT_EQ(crypto::sha256_hex(c.input), c.digest);
  }
}

TEST(Base64Url, KnownAnswers) {
  struct Case {
    std::string input;
    const char* encoded;
  };
  // No = padding: one byte gives two characters, two give three, three give four. For \xfb\xff the
  // bits 11111011 11111111 split into 111110, 111111 and 1111 padded with zeros, which are 62, 63
  // and 60, written -, _ and 8.
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      // The two characters that differ from standard Base64 ("+/" there).
      {"\xfb\xff", "-_8"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(crypto::base64url(c.input), c.encoded) << c.encoded;
}

TEST(RandomToken, LengthAlphabetAndFreshness) {
  // n random bytes give ceil(4n/3) characters with no padding, so 32 bytes give 43.
  const std::vector<std::pair<std::size_t, std::size_t>> lengths = {
      {0, 0}, {1, 2}, {2, 3}, {3, 4}, {32, 43}};
  for (const auto& [bytes, chars] : lengths) {
    EXPECT_EQ(crypto::random_token(bytes).size(), chars) << bytes << " bytes";
  }
  std::set<std::string> seen;
  // Fifty default tokens must use only the URL-safe alphabet and all differ.
  for (int i = 0; i < 50; ++i) {
    std::string token = crypto::random_token();
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// Only the result is checked; the time taken is not measured here.
TEST(ConstantTimeEqual, ComparesWholeTexts) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"token", "token", true},
      {"token", "tokem", false},
      {"token", "Token", false},
      // One a prefix of the other: a comparison over the shorter length alone would agree.
      {"token", "tok", false},
      {"tok", "token", false},
      {"", "x", false},
      {"x", "", false},
      // Padding with NUL must not make a short text equal to a longer one.
      {std::string("ab\0", 3), "ab", false},
      {"ab", std::string("ab\0", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crypto::constant_time_equal(c.a, c.b), c.equal)
        << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

}  // namespace
