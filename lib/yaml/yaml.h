#pragma once
// A YAML 1.1 safe loader and writer over libyaml. Documents are nlohmann::ordered_json values:
// mappings keep their key order, texts are strings, whole numbers integers, floats doubles.
// A YAML timestamp has no JSON counterpart; it loads as a binary value tagged
// kTimestampSubtype holding the timestamp's text, so that no JSON Schema type accepts it.
// Thread-safe: no shared state.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace yaml {

using Document = nlohmann::ordered_json;

inline constexpr std::uint64_t kTimestampSubtype = 0x7473;  // "ts"

// The bytes are not a readable YAML stream of at most one document, or use something the
// safe subset refuses (unknown tags, non-text keys, too many alias expansions).
// `line` and `column` count from 1; 0 when unknown.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(const std::string& message, int line, int column);
  int line() const { return line_; }
  int column() const { return column_; }

 private:
  int line_;
  int column_;
};

// Loads a stream of at most one document: an empty stream is null. Accepts UTF-8 with or
// without BOM and UTF-16 with BOM. Plain scalars resolve as YAML 1.1 does; quoted and block
// scalars are always text. Throws SyntaxError.
Document load(std::string_view bytes);

// Writes `doc` as UTF-8 block-style YAML (no BOM, keys in document order, non-ASCII as is,
// preferred width 1000) that load() reads back as the same document, types included.
// Throws std::invalid_argument for values YAML cannot hold (binary other than timestamps,
// invalid UTF-8).
std::string dump(const Document& doc);

// True when `value` is a timestamp produced by load().
bool is_timestamp(const Document& value);

}  // namespace yaml
