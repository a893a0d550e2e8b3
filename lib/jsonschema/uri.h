#pragma once
// URI references as JSON Schema uses them for $id and $ref (RFC 3986 resolution), and the
// decoding of their fragments.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jsonschema::detail {

// Resolves `reference` against the absolute URI `base`. Works for any scheme, URNs included.
std::string resolve_uri(std::string_view base, std::string_view reference);

// Splits "uri#fragment" into the part before '#' and the fragment (empty when absent).
std::pair<std::string, std::string> split_fragment(std::string_view uri);

// Decodes %XX escapes; nullopt for a malformed escape.
std::optional<std::string> percent_decode(std::string_view s);

// The tokens of a JSON pointer ("/a~1b/~0c" gives "a/b", "~c"); nullopt when `pointer` is not
// one (it must be empty or start with '/', and '~' must be followed by 0 or 1).
std::optional<std::vector<std::string>> pointer_tokens(std::string_view pointer);

}  // namespace jsonschema::detail
