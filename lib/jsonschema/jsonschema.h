#pragma once
// A JSON Schema draft 2020-12 validator: compile a schema once, validate many instances.
// Every error is reported with the path to the offending value. "format" is an annotation
// only. References resolve within the one schema document ($ref, $defs, $anchor, $id,
// $dynamicRef/$dynamicAnchor), plus the built-in draft 2020-12 meta-schemas
// (https://json-schema.org/draft/2020-12/schema and its vocabularies); nothing is fetched.
// A compiled Schema is immutable and safe to use from several threads.
//
// Values are compared as JSON Schema says: 1 equals 1.0, "integer" accepts 1.0, object
// members are compared regardless of order. A binary value (how the YAML reader keeps
// timestamps) has none of the seven types and equals only an identical binary value.
// Patterns are ICU regular expressions (Unicode \d, \w, \s); lengths count code points. A
// string that is not UTF-8 fails length and pattern checks instead of throwing.

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace jsonschema {

using Json = nlohmann::ordered_json;

// One element of an instance path: a mapping key or a list position.
using PathElement = std::variant<std::string, std::size_t>;

// A missing or refused member (required, additionalProperties: false, ...) is reported at the
// path of its object, the message naming the key: "champ obligatoire manquant : title".
// When no alternative of anyOf/oneOf matches, the error is that of the one alternative
// accepting the value's type, or the list of types accepted ("doit être un texte ou un nombre
// entier"), or a general "ne correspond à aucune des formes permises".
struct Error {
  std::vector<PathElement> instance_path;  // from the document's root to the offending value
  std::string message;                     // short French description, e.g. "doit être un texte"
};

// The schema itself is not a usable schema (bad keyword value, unresolvable $ref, bad pattern).
class SchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Schema {
 public:
  // Compiles `schema`. Throws SchemaError.
  explicit Schema(const Json& schema);
  ~Schema();
  Schema(Schema&&) noexcept;
  Schema& operator=(Schema&&) noexcept;

  // Every error of `instance`, in the order the validator finds them (members in document
  // order); empty when valid. A document nested deeper than the validator follows, or a schema
  // whose references loop without descending into the document, gives an error, not a crash.
  std::vector<Error> validate(const Json& instance) const;
  // The same verdict as validate().empty(), faster: stops at the first failure.
  bool is_valid(const Json& instance) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace jsonschema
