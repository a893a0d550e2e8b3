#pragma once
// A JSON Schema draft 2020-12 validator: compile a schema once, validate many instances.
// Every error is reported with the path to the offending value. "format" is an annotation
// only. References resolve within the one schema document ($ref, $defs, $anchor, $id).
// A compiled Schema is immutable and safe to use from several threads.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace jsonschema {

using Json = nlohmann::ordered_json;

// One element of an instance path: a mapping key or a list position.
using PathElement = std::variant<std::string, std::size_t>;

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

  // Every error of `instance`, in the order the validator finds them; empty when valid.
  std::vector<Error> validate(const Json& instance) const;
  bool is_valid(const Json& instance) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace jsonschema
