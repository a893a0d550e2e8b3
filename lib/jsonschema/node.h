#pragma once
// The compiled form of a schema: one Node per subschema, keywords decoded once, references
// turned into pointers. Built by compile.cpp, read (never changed) by validate.cpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/jsonschema/jsonschema.h"
#include "lib/text/text.h"

namespace jsonschema::detail {

struct Node;

struct NamedNode {
  std::string name;
  const Node* node;
};

struct PatternNode {
  text::Regex regex;
  const Node* node;
};

struct Node {
  // A boolean schema: true accepts everything, false nothing. The other fields are unused.
  bool is_boolean = false;
  bool boolean_value = true;

  // Index of the schema resource (in Compiled::resources) that holds this node: the dynamic
  // scope of $dynamicRef is a list of resources.
  int resource = 0;

  // Absent keywords are null pointers, empty vectors or nullopt. Values of number keywords
  // point into the schema documents, which outlive the nodes.
  std::uint8_t types = 0;  // TypeBit mask; 0: no "type" keyword
  const Json* const_value = nullptr;
  const Json* enum_values = nullptr;

  const Json* minimum = nullptr;
  const Json* maximum = nullptr;
  const Json* exclusive_minimum = nullptr;
  const Json* exclusive_maximum = nullptr;
  const Json* multiple_of = nullptr;

  std::optional<std::uint64_t> min_length, max_length;
  std::optional<text::Regex> pattern;

  std::vector<const Node*> prefix_items;
  const Node* items = nullptr;
  const Node* contains = nullptr;
  std::optional<std::uint64_t> min_contains, max_contains;
  std::optional<std::uint64_t> min_items, max_items;
  bool unique_items = false;

  std::vector<NamedNode> properties;  // sorted by name
  std::vector<PatternNode> pattern_properties;
  const Node* additional_properties = nullptr;
  const Node* property_names = nullptr;
  std::vector<std::string> required;
  std::vector<std::pair<std::string, std::vector<std::string>>> dependent_required;
  std::vector<NamedNode> dependent_schemas;
  std::optional<std::uint64_t> min_properties, max_properties;

  const Node* ref = nullptr;
  const Node* dynamic_ref = nullptr;  // the statically resolved target
  std::string dynamic_anchor;         // non-empty: look the anchor up in the dynamic scope
  std::vector<const Node*> all_of, any_of, one_of;
  const Node* not_schema = nullptr;
  const Node* if_schema = nullptr;
  const Node* then_schema = nullptr;
  const Node* else_schema = nullptr;

  const Node* unevaluated_items = nullptr;
  const Node* unevaluated_properties = nullptr;

  bool has_member_keywords() const {
    return !properties.empty() || !pattern_properties.empty() || additional_properties;
  }
};

struct Resource {
  std::string uri;
  std::vector<NamedNode> dynamic_anchors;

  const Node* dynamic_anchor(const std::string& name) const {
    for (const auto& a : dynamic_anchors) {
      if (a.name == name) return a.node;
    }
    return nullptr;
  }
};

struct Compiled {
  std::vector<std::unique_ptr<Json>> documents;  // the schema, then any meta-schema it uses
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Resource> resources;
  const Node* root = nullptr;
};

// Compiles `schema` (copied into the result). Throws SchemaError.
std::unique_ptr<Compiled> compile(const Json& schema);

}  // namespace jsonschema::detail
