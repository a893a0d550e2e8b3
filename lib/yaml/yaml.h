#pragma once
// A YAML 1.1 safe loader and writer over libyaml. Documents are nlohmann::ordered_json values:
// mappings keep their key order, texts are strings, whole numbers integers, floats doubles.
// A YAML timestamp has no JSON counterpart; it loads as a binary value tagged
// kTimestampSubtype holding the timestamp's text, so that no JSON Schema type accepts it.
// Thread-safe: no shared state.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace yaml {

using Document = nlohmann::ordered_json;

inline constexpr std::uint64_t kTimestampSubtype = 0x7473;  // "ts"

// The bytes are not a readable YAML stream of at most one document, or use something the
// safe subset refuses (unknown tags, non-text keys, too many alias expansions).
// `line` and `column` count from 1; 0 when unknown. what() is French and names the position.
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
// - Whole numbers: non-negative ones are unsigned, negative ones signed (as nlohmann's JSON
//   reader makes them); one outside [-2^63, 2^64) is refused, never rounded to a float.
// - Tags: !!str !!int !!float !!bool !!null !!timestamp !!map !!seq !!merge and "!"; any
//   other tag is refused. An impossible date (2026-02-30) is refused.
// - Keys must resolve to text. A repeated key keeps its first place and its last value.
// - Merge keys "<<" (a mapping or a list of mappings) work as in PyYAML's safe loader: the
//   mapping's own keys win, then earlier merged mappings over later ones.
// - Aliases may add at most 100 000 values beyond those written in the stream, and nesting
//   is limited to 256 levels: exponential expansions and stack exhaustion are refused.
// - Two forms that libyaml refuses read as YAML 1.1 reads them: a block scalar whose first
//   content line has a tab after the indentation ("x: |" then "  \tétape"), and a directive
//   other than %YAML and %TAG before the document (ignored; "---" must then follow).
Document load(std::string_view bytes);

// Writes `doc` as UTF-8 block-style YAML (no BOM, keys in document order, non-ASCII as is,
// preferred width 1000) that load() reads back as the same document, types included.
// Texts stay plain unless they could read as anything else; multi-line texts become literal
// blocks ("|") when that is exact, otherwise double quotes. Characters a reader would not
// keep as they are (control characters, CR, NEL, U+2028, U+2029, U+FEFF) are escaped.
// Empty collections are written [] and {}. Lines are never folded.
// Throws std::invalid_argument for values YAML cannot hold (binary other than timestamps,
// invalid UTF-8).
std::string dump(const Document& doc);

// True when `value` is a timestamp produced by load().
bool is_timestamp(const Document& value);

}  // namespace yaml
