// Turns a schema document into Nodes in two passes. The first walks every subschema to learn
// its base URI and schema resource and to register $id, $anchor and $dynamicAnchor; the second
// decodes keywords and resolves each $ref to the Node of its target, compiling targets on
// demand (a memo keyed by the JSON value's address makes cycles harmless).

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "lib/jsonschema/metaschemas.h"
#include "lib/jsonschema/node.h"
#include "lib/jsonschema/uri.h"
#include "lib/jsonschema/values.h"

namespace jsonschema::detail {

namespace {

// Base URI of a schema without $id. Any absolute hierarchical URI does; this one cannot clash
// with a real resource.
constexpr std::string_view kDefaultBase = "jsonschema:/schema";

// Keywords whose value is a single subschema. Nested $id, $anchor and $dynamicAnchor are
// registered only under the keywords of these three lists.
constexpr std::string_view kSchemaKeywords[] = {
    "items", "contains", "additionalProperties", "propertyNames",         "not",          "if",
    "then",  "else",     "unevaluatedItems",     "unevaluatedProperties", "contentSchema"};
// Keywords whose value is an array of subschemas; walk() visits each element and adds its index to
// the error path.
constexpr std::string_view kSchemaArrayKeywords[] = {"prefixItems", "allOf", "anyOf", "oneOf"};
// Keywords whose value maps names to subschemas; each member name becomes a path token, escaped by
// pointer_token.
constexpr std::string_view kSchemaMapKeywords[] = {"$defs", "properties", "patternProperties",
                                                   "dependentSchemas"};

// Every compile failure ends here as a SchemaError. An empty `where` stands for the schema's root;
// otherwise it is the pointer-style path built by child_where, such as "/properties/a~1b".
[[noreturn]] void fail(const std::string& where, const std::string& why) {
  throw SchemaError("schéma invalide (" + (where.empty() ? std::string("racine") : where) +
                    ") : " + why);
}

// Escapes a key as a JSON Pointer reference token, one character at a time: "a/b~c" gives
// "a~1b~0c".
std::string pointer_token(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Appends one escaped token to an error path: ("/properties", "a/b") gives "/properties/a~1b".
std::string child_where(const std::string& where, std::string_view keyword) {
  return where + "/" + pointer_token(keyword);
}

// Null when the key is absent; callers use that to skip keywords the schema does not have.
const Json* member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Accepts names that start with a letter or '_' and go on with letters, digits, '-', '.' or '_':
// "a.b-1" passes, while "1a" and "" fail. The cast to unsigned char keeps bytes above 127 valid
// arguments for the <cctype> functions.
bool is_anchor_name(const std::string& s) {
  if (s.empty()) return false;
  const auto first = static_cast<unsigned char>(s[0]);
  if (!std::isalpha(first) && first != '_') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

// Accepts an unsigned integer, a non-negative signed integer, or a float that is_integral accepts,
// such as 5.0. The bound 2^64 keeps the cast to uint64 in range. Negative values, 2.5 and
// non-numbers fail.
std::uint64_t non_negative(const Json& v, const std::string& where) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  if (v.is_number_float() && is_integral(v) && v.get<double>() >= 0 &&
      v.get<double>() < 18446744073709551616.0) {
    return static_cast<std::uint64_t>(v.get<double>());
  }
  fail(where, "un nombre entier positif ou nul est attendu");
}

// Used for "required" and for each list of "dependentRequired". A single non-string element fails
// the whole keyword, and an empty array gives an empty list.
std::vector<std::string> string_list(const Json& v, const std::string& where) {
  if (!v.is_array()) fail(where, "une liste de textes est attendue");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) fail(where, "une liste de textes est attendue");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Maps one type name to its bit, so that a "type" list can OR several together. Unknown names and
// non-strings fail, and the message shows the offending JSON.
std::uint8_t type_bit(const Json& name, const std::string& where) {
  static const std::pair<std::string_view, std::uint8_t> kNames[] = {
      {"null", kNull},     {"boolean", kBoolean}, {"object", kObject},  {"array", kArray},
      {"number", kNumber}, {"string", kString},   {"integer", kInteger}};
  if (name.is_string()) {
    for (const auto& [n, bit] : kNames) {
      if (name.get_ref<const std::string&>() == n) return bit;
    }
  }
  fail(where, "type inconnu : " + name.dump());
}

// The base URI that relative references inside a subschema resolve against, and the index of its
// schema resource in out_.resources.
struct Location {
  std::string base;  // absolute URI without fragment
  int resource = 0;
};

// The result of resolving a reference. decode() uses the decoded fragment to tell anchor
// references from JSON Pointer ones.
struct Target {
  const Json* schema;
  Location location;
  std::string fragment;  // decoded
};

// Json values are held behind unique_ptr in out_.documents, so their addresses stay fixed as
// meta-schemas are added. Those addresses are the keys of locations_ and memo_.
class Compiler {
 public:
  explicit Compiler(Compiled& out) : out_(out) {}

  // The schema is copied into out_ first, so that every pointer kept in a Node, such as
  // enum_values, points into memory the Compiled result owns. walk() must finish before compile()
  // starts, so that an $id or anchor anywhere in the document is known when the first $ref is
  // resolved.
  const Node* compile_document(const Json& schema) {
    out_.documents.push_back(std::make_unique<Json>(schema));
    const Json& root = *out_.documents.back();
    if (!root.is_object() && !root.is_boolean())
      fail("", "un schéma doit être un objet ou un booléen");
    walk(root, std::string(kDefaultBase), -1, "");
    // at() finds the root, because walk() records both a boolean root and an object root.
    const Node* node = compile(root, locations_.at(&root), "");
    // Dynamic anchors are looked up while validating, when nothing may be compiled any more;
    // compiling one may load a meta-schema and add more, hence the index loop.
    for (std::size_t i = 0; i < dynamic_anchors_.size(); ++i) {
      // The tuple is copied rather than bound by reference: compile() below can append to
      // dynamic_anchors_, which may reallocate the vector.
      const auto [resource, name, schema_json] = dynamic_anchors_[i];
      const Node* target = compile(*schema_json, locations_.at(schema_json), "");
      out_.resources[resource].dynamic_anchors.push_back({name, target});
    }
    return node;
  }

 private:
  // Returns the new resource's index in out_.resources. The same absolute URI twice is an error,
  // for example two subschemas that both declare "$id": "item".
  int add_resource(const std::string& uri, const Json* root, const std::string& where) {
    if (resource_ids_.count(uri)) fail(where, "identifiant « $id » en double : " + uri);
    const int id = static_cast<int>(out_.resources.size());
    out_.resources.push_back(Resource{uri, {}});
    resource_ids_[uri] = id;
    resource_roots_[uri] = root;
    return id;
  }

  // First pass. `base` is taken by value because an $id replaces it only for this subschema and
  // the values below it. A negative `resource` means no resource encloses this value yet, so a new
  // one is started at `base`.
  void walk(const Json& s, std::string base, int resource, const std::string& where) {
    if (s.is_boolean()) {
      if (resource < 0) resource = add_resource(base, &s, where);
      locations_.emplace(&s, Location{base, resource});
      return;
    }
    if (!s.is_object()) return;  // compile() reports it where a schema is required
    if (const Json* id = member(s, "$id")) {
      if (!id->is_string()) fail(where, "« $id » doit être un texte");
      // The $id is resolved against the enclosing base, and the result becomes the base of
      // everything beneath it.
      auto [uri, fragment] = split_fragment(resolve_uri(base, id->get<std::string>()));
      if (!fragment.empty()) fail(where, "« $id » ne peut pas porter de fragment");
      base = uri;
      resource = add_resource(base, &s, where);
    } else if (resource < 0) {
      resource = add_resource(base, &s, where);
    }
    locations_.emplace(&s, Location{base, resource});

    for (const std::string_view keyword : {"$anchor", "$dynamicAnchor"}) {
      const Json* anchor = member(s, keyword);
      if (!anchor) continue;
      if (!anchor->is_string() || !is_anchor_name(anchor->get<std::string>())) {
        fail(where, "nom d’ancre invalide : " + anchor->dump());
      }
      const std::string& name = anchor->get_ref<const std::string&>();
      // The key is the absolute base plus "#name", the same form that resolve() builds from a
      // reference, so "#foo" under base B is found as "B#foo".
      anchors_[base + "#" + name] = &s;
      // A $dynamicAnchor is also entered in anchors_, so a plain "$ref": "#name" reaches it. It is
      // then queued for compile_document to compile after the root.
      if (keyword == "$dynamicAnchor") dynamic_anchors_.emplace_back(resource, name, &s);
    }
    for (const auto keyword : kSchemaKeywords) {
      if (const Json* sub = member(s, keyword))
        walk(*sub, base, resource, child_where(where, keyword));
    }
    for (const auto keyword : kSchemaArrayKeywords) {
      const Json* list = member(s, keyword);
      // Values of the wrong type are skipped here; sub_list and sub_map report them when the
      // keyword is decoded.
      if (!list || !list->is_array()) continue;
      for (std::size_t i = 0; i < list->size(); ++i) {
        walk((*list)[i], base, resource, child_where(where, keyword) + "/" + std::to_string(i));
      }
    }
    for (const auto keyword : kSchemaMapKeywords) {
      const Json* map = member(s, keyword);
      if (!map || !map->is_object()) continue;
      for (const auto& [key, sub] : map->items()) {
        walk(sub, base, resource, child_where(child_where(where, keyword), key));
      }
    }
  }

  // A URI not declared in the document is looked up among the built-in meta-schemas. A meta-schema
  // that is found is parsed, kept in out_.documents and walked with its URI as base, so that its
  // resources and anchors get registered. Errors inside it name that URI as their path.
  const Json* resource_root(const std::string& uri) {
    if (const auto it = resource_roots_.find(uri); it != resource_roots_.end()) return it->second;
    const char* text = find_metaschema(uri);
    if (!text) return nullptr;
    out_.documents.push_back(std::make_unique<Json>(Json::parse(text)));
    const Json& root = *out_.documents.back();
    walk(root, uri, -1, uri);
    return &root;
  }

  // A subschema that walk() never visited, such as one under an unknown keyword reached by "$ref":
  // "#/foo", takes the location of its referrer's resource or parent.
  Location location_of(const Json& s, const Location& fallback) const {
    const auto it = locations_.find(&s);
    return it == locations_.end() ? fallback : it->second;
  }

  // Resolves `reference` against the current base, then looks in the named resource. An empty
  // fragment gives the resource root, one starting with '/' is followed as a JSON Pointer, and
  // anything else names an anchor. For example, "#/$defs/a" from base B walks from B's root to
  // "$defs" and then to "a".
  Target resolve(const Location& from, const std::string& reference, const std::string& where) {
    const auto [uri, raw_fragment] = split_fragment(resolve_uri(from.base, reference));
    const Json* root = resource_root(uri);
    if (!root) fail(where, "référence introuvable : " + reference);
    const Location resource_location{uri, resource_ids_.at(uri)};
    // The fragment is decoded before use, so "#/$defs/a%20b" reaches the key "a b". A malformed
    // escape fails.
    const auto fragment = percent_decode(raw_fragment);
    if (!fragment) fail(where, "référence mal encodée : " + reference);
    if (fragment->empty()) return {root, location_of(*root, resource_location), ""};
    if ((*fragment)[0] == '/') {
      const auto tokens = pointer_tokens(*fragment);
      if (!tokens) fail(where, "pointeur JSON invalide : " + reference);
      const Json* target = root;
      for (const auto& token : *tokens) {
        // Array tokens must be canonical indices: "0", or digits without a leading zero and fewer
        // than ten of them, so that stoul cannot overflow, and below the array's size. "01", "-1"
        // and "1e2" make the reference unresolvable.
        if (target->is_object()) {
          target = member(*target, token);
        } else if (target->is_array() && !token.empty() &&
                   std::all_of(token.begin(), token.end(), ::isdigit) &&
                   (token == "0" || token[0] != '0') && token.size() < 10 &&
                   std::stoul(token) < target->size()) {
          target = &(*target)[std::stoul(token)];
        } else {
          target = nullptr;
        }
        if (!target) fail(where, "référence introuvable : " + reference);
      }
      return {target, location_of(*target, resource_location), *fragment};
    }
    // The key is built the same way walk() stored it. locations_.at() finds the target, because
    // anchors are registered only on walked objects.
    const auto it = anchors_.find(uri + "#" + *fragment);
    if (it == anchors_.end()) fail(where, "ancre introuvable : " + reference);
    return {it->second, locations_.at(it->second), *fragment};
  }

  // A child uses its own recorded Location when walk() recorded one, so a child carrying an $id
  // gets its new base; otherwise it takes its parent's Location.
  const Node* sub(const Json& s, const Location& here, const std::string& where) {
    return compile(s, location_of(s, here), where);
  }

  // Requires a non-empty array, so "allOf": [] fails. Each element's error path carries its index,
  // for example "/anyOf/2".
  std::vector<const Node*> sub_list(const Json& list, const Location& here,
                                    const std::string& where) {
    if (!list.is_array() || list.empty()) fail(where, "une liste non vide de schémas est attendue");
    std::vector<const Node*> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      out.push_back(sub(list[i], here, where + "/" + std::to_string(i)));
    }
    return out;
  }

  // Nodes come out in the map's member order, which ordered_json keeps as written.
  std::vector<NamedNode> sub_map(const Json& map, const Location& here, const std::string& where) {
    if (!map.is_object()) fail(where, "un objet de schémas est attendu");
    std::vector<NamedNode> out;
    for (const auto& [key, s] : map.items()) {
      out.push_back({key, sub(s, here, child_where(where, key))});
    }
    return out;
  }

  // Memoised on the Json value's address. The Node is created and entered in memo_ before its
  // keywords are decoded, so a $ref cycle that leads back to this subschema gets the unfinished
  // Node instead of recursing forever. Each subschema therefore gets one Node, however many
  // references reach it.
  const Node* compile(const Json& s, const Location& location, const std::string& where) {
    if (const auto it = memo_.find(&s); it != memo_.end()) return it->second;
    out_.nodes.push_back(std::make_unique<Node>());
    Node& n = *out_.nodes.back();
    memo_[&s] = &n;
    n.resource = location.resource;
    if (s.is_boolean()) {
      n.is_boolean = true;
      n.boolean_value = s.get<bool>();
      return &n;
    }
    if (!s.is_object()) fail(where, "un schéma doit être un objet ou un booléen");
    const Location& here = location;

    for (const auto& [keyword, value] : s.items()) {
      decode(n, keyword, value, here, child_where(where, keyword));
    }
    std::sort(n.properties.begin(), n.properties.end(),
              [](const NamedNode& a, const NamedNode& b) { return a.name < b.name; });
    return &n;
  }

  // Fills the Node field for one keyword, after checking the form of its value. `where` already
  // names the keyword's path. enum and const are kept as pointers into the stored document.
  void decode(Node& n, const std::string& keyword, const Json& value, const Location& here,
              const std::string& where) {
    // Shared by the numeric bounds and multipleOf. The value stays a Json, so integers and floats
    // keep their written form.
    auto number = [&]() -> const Json* {
      if (!value.is_number()) fail(where, "un nombre est attendu");
      return &value;
    };
    if (keyword == "type") {
      // A list ORs the bits together: ["string", "null"] gives kString | kNull. An empty list
      // fails, and so does any unknown name.
      if (value.is_array()) {
        if (value.empty()) fail(where, "la liste des types est vide");
        for (const auto& t : value) n.types |= type_bit(t, where);
      } else {
        n.types = type_bit(value, where);
      }
    } else if (keyword == "enum") {
      if (!value.is_array()) fail(where, "une liste de valeurs est attendue");
      n.enum_values = &value;
    } else if (keyword == "const") {
      n.const_value = &value;
    } else if (keyword == "minimum") {
      n.minimum = number();
    } else if (keyword == "maximum") {
      n.maximum = number();
    } else if (keyword == "exclusiveMinimum") {
      n.exclusive_minimum = number();
    } else if (keyword == "exclusiveMaximum") {
      n.exclusive_maximum = number();
    } else if (keyword == "multipleOf") {
      n.multiple_of = number();
      // multipleOf must be greater than zero: 0 and -2 are refused, 0.5 is accepted.
      if (compare_numbers(value, Json(0)) != 1) fail(where, "un nombre positif est attendu");
    } else if (keyword == "minLength") {
      n.min_length = non_negative(value, where);
    } else if (keyword == "maxLength") {
      n.max_length = non_negative(value, where);
    } else if (keyword == "pattern") {
      if (!value.is_string()) fail(where, "une expression régulière est attendue");
      // A bad expression throws std::invalid_argument, which becomes a SchemaError that carries
      // the regex's message and the keyword's path.
      try {
        n.pattern.emplace(value.get<std::string>());
      } catch (const std::invalid_argument& e) {
        fail(where, e.what());
      }
    } else if (keyword == "prefixItems") {
      n.prefix_items = sub_list(value, here, where);
    } else if (keyword == "items") {
      n.items = sub(value, here, where);
    } else if (keyword == "contains") {
      n.contains = sub(value, here, where);
    } else if (keyword == "minContains") {
      n.min_contains = non_negative(value, where);
    } else if (keyword == "maxContains") {
      n.max_contains = non_negative(value, where);
    } else if (keyword == "minItems") {
      n.min_items = non_negative(value, where);
    } else if (keyword == "maxItems") {
      n.max_items = non_negative(value, where);
    } else if (keyword == "uniqueItems") {
      if (!value.is_boolean()) fail(where, "un booléen est attendu");
      n.unique_items = value.get<bool>();
    } else if (keyword == "properties") {
      n.properties = sub_map(value, here, where);
    } else if (keyword == "patternProperties") {
      // Each key is compiled as its own regex, so a bad key fails at the keyword's path.
      for (auto& [key, node] : sub_map(value, here, where)) {
        try {
          n.pattern_properties.push_back({text::Regex(key), node});
        } catch (const std::invalid_argument& e) {
          fail(where, e.what());
        }
      }
    } else if (keyword == "additionalProperties") {
      n.additional_properties = sub(value, here, where);
    } else if (keyword == "propertyNames") {
      n.property_names = sub(value, here, where);
    } else if (keyword == "required") {
      n.required = string_list(value, where);
    } else if (keyword == "dependentRequired") {
      if (!value.is_object()) fail(where, "un objet de listes de textes est attendu");
      for (const auto& [key, list] : value.items()) {
        n.dependent_required.emplace_back(key, string_list(list, child_where(where, key)));
      }
    } else if (keyword == "dependentSchemas") {
      n.dependent_schemas = sub_map(value, here, where);
    } else if (keyword == "minProperties") {
      n.min_properties = non_negative(value, where);
    } else if (keyword == "maxProperties") {
      n.max_properties = non_negative(value, where);
    } else if (keyword == "$ref") {
      if (!value.is_string()) fail(where, "une référence est attendue");
      // The target is compiled at once, and the memo in compile() stops the recursion when it
      // leads back here. t.location carries the target's own base, so references inside the target
      // resolve from where they are written.
      const Target t = resolve(here, value.get<std::string>(), where);
      n.ref = compile(*t.schema, t.location, where);
    } else if (keyword == "$dynamicRef") {
      if (!value.is_string()) fail(where, "une référence est attendue");
      const Target t = resolve(here, value.get<std::string>(), where);
      n.dynamic_ref = compile(*t.schema, t.location, where);
      // The reference turns dynamic only when its static target declares the same dynamic
      // anchor; otherwise it behaves as $ref.
      if (!t.fragment.empty() && t.fragment[0] != '/' && t.schema->is_object()) {
        const Json* anchor = member(*t.schema, "$dynamicAnchor");
        if (anchor && anchor->is_string() && anchor->get_ref<const std::string&>() == t.fragment) {
          n.dynamic_anchor = t.fragment;
        }
      }
    } else if (keyword == "allOf") {
      n.all_of = sub_list(value, here, where);
    } else if (keyword == "anyOf") {
      n.any_of = sub_list(value, here, where);
    } else if (keyword == "oneOf") {
      n.one_of = sub_list(value, here, where);
    } else if (keyword == "not") {
      n.not_schema = sub(value, here, where);
    } else if (keyword == "if") {
      n.if_schema = sub(value, here, where);
    } else if (keyword == "then") {
      n.then_schema = sub(value, here, where);
    } else if (keyword == "else") {
      n.else_schema = sub(value, here, where);
    } else if (keyword == "unevaluatedItems") {
      n.unevaluated_items = sub(value, here, where);
    } else if (keyword == "unevaluatedProperties") {
      n.unevaluated_properties = sub(value, here, where);
    } else if (keyword == "$defs") {
      sub_map(value, here, where);  // compiled so that a broken definition is reported
    }
    // Everything else is an annotation ("format", "title", "default", ...) or unknown.
  }

  Compiled& out_;
  // Filled by walk(): the base and the resource of every subschema it visited.
  std::unordered_map<const Json*, Location> locations_;
  // Maps each absolute resource URI to its root value, for resolve() and resource_root().
  std::unordered_map<std::string, const Json*> resource_roots_;
  std::unordered_map<std::string, int> resource_ids_;
  std::unordered_map<std::string, const Json*> anchors_;  // "uri#name"
  // One entry per $dynamicAnchor, holding its resource index, its name and the declaring schema,
  // in the order walk() met them.
  std::vector<std::tuple<int, std::string, const Json*>> dynamic_anchors_;
  std::unordered_map<const Json*, Node*> memo_;
};

}  // namespace

// Returns the Compiled result that owns the documents and nodes, with root set. If a SchemaError
// is thrown, unique_ptr frees the partly filled result.
std::unique_ptr<Compiled> compile(const Json& schema) {
  auto out = std::make_unique<Compiled>();
  Compiler compiler(*out);
  out->root = compiler.compile_document(schema);
  return out;
}

}  // namespace jsonschema::detail
