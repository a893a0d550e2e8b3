#pragma once
// Reading whole numbers from what teachers type and from request arguments. Digits and white
// space are Unicode's: "٣" is 3 and a no-break space is white space. Values too large for a
// long long saturate, which every caller then refuses as out of range.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace velumo::planner {

// Surrounding white space trimmed, an optional sign, then decimal digits and nothing else.
std::optional<long long> read_whole_number_text(std::string_view text);

// A JSON integer unchanged, or a text read as above; anything else (booleans, fractions,
// null, containers) cannot be read.
std::optional<long long> read_whole_number(const nlohmann::ordered_json& value);

// `text` without Unicode white space at either end. Invalid UTF-8 is kept as is.
std::string_view trim_space(std::string_view text);

// a + b, held within the range of long long.
long long saturating_add(long long a, long long b);

}  // namespace velumo::planner
