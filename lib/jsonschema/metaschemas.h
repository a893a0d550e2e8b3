#pragma once
// The published draft 2020-12 meta-schemas, built in so that a schema may refer to
// "https://json-schema.org/draft/2020-12/schema" (for instance to check a schema held in a
// document) without any network access.

#include <string_view>

namespace jsonschema::detail {

// The JSON text of the meta-schema whose $id is `uri`, or nullptr when it is not one of them.
const char* find_metaschema(std::string_view uri);

}  // namespace jsonschema::detail
