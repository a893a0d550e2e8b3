// Validation walks the compiled Nodes over the instance. Two modes share one code path:
// collecting (every error, with its path and message) and quiet (stop at the first failure),
// the latter for is_valid() and for subschemas whose errors are never shown on their own
// (not, if, contains, propertyNames, the branches of anyOf and oneOf until all have failed).
//
// unevaluatedItems/unevaluatedProperties need to know which positions or members the other
// keywords at the same instance location evaluated successfully. Those "marks" are tracked
// only below a node that has such a keyword, so schemas without one pay nothing for them.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lib/jsonschema/jsonschema.h"
#include "lib/jsonschema/messages.h"
#include "lib/jsonschema/node.h"
#include "lib/jsonschema/values.h"

namespace jsonschema {

namespace detail {
namespace {

// Nested evaluations allowed before giving up: deep enough for any real document, shallow
// enough that a $ref cycle that never descends into the instance ends in an error, not a
// stack overflow.
constexpr int kMaxDepth = 200;

// A path step keeps a pointer to the key, not a copy of it. report turns the steps into
// PathElements only when a failure is recorded.
struct Step {
  const std::string* key;  // null for a list position
  std::size_t index;
};

// A non-zero types marks a type mismatch; explain uses it to tell which alternatives had the wrong
// type.
struct Issue {
  std::vector<PathElement> path;
  std::string message;
  std::uint8_t types = 0;  // set for a type mismatch: the types that were expected
};

// Holds one flag per array position, or per object member in the object's iteration order. merge
// expects other to have at least as many flags, and callers always build both from the same
// instance size.
struct Marks {
  std::vector<bool> seen;
  Marks() = default;
  explicit Marks(std::size_t n) : seen(n, false) {}
  void merge(const Marks& other) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (other.seen[i]) seen[i] = true;
    }
  }
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" (C3 A9) counts as 1.
// check_string validates the UTF-8 before calling it.
std::size_t count_code_points(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool has_member(const Json::object_t& object, const std::string& key) {
  return object.find(key) != object.end();
}

// The binary search depends on properties being sorted by name.
const Node* find_property(const Node& n, const std::string& key) {
  const auto it =
      std::lower_bound(n.properties.begin(), n.properties.end(), key,
                       [](const NamedNode& p, const std::string& k) { return p.name < k; });
  return it != n.properties.end() && it->name == key ? it->node : nullptr;
}

// Holds the walk state (path, dynamic scope, depth, collecting flag, issue list), which changes
// during evaluation; each validate or is_valid call builds its own.
class Evaluator {
 public:
  Evaluator(const Compiled& compiled, std::vector<Issue>* issues)
      : compiled_(compiled), issues_(issues), collect_(issues != nullptr) {}

  // marks belongs to the caller for this same instance location, or is null when no enclosing
  // unevaluated keyword needs it. The result is true when the instance satisfies n.
  bool eval(const Node& n, const Json& inst, Marks* marks) {
    if (n.is_boolean) {
      if (n.boolean_value) return true;
      report(messages::kValueNotAllowed);
      return false;
    }
    if (depth_ >= kMaxDepth) {
      report(messages::kTooDeep);
      return false;
    }
    // Enter raises the depth and enters the node's resource, and undoes both on every return path.
    Enter enter(*this, n.resource);

    Marks local;
    Marks* m = marks;
    // A node with an unevaluated keyword collects its children's marks in local. Otherwise the
    // children write straight into the caller's marks, which may be null.
    if ((n.unevaluated_properties && inst.is_object()) ||
        (n.unevaluated_items && inst.is_array())) {
      local = Marks(inst.size());
      m = &local;
    }
    bool valid = true;
    // Records a failure; true when evaluation should stop here (quiet mode).
    auto failed = [&] {
      valid = false;
      return !collect_;
    };

    // $ref and $dynamicRef apply at the same location, so the positions they evaluate count as
    // evaluated here too.
    if (n.ref && !eval(*n.ref, inst, m) && failed()) return false;
    if (n.dynamic_ref && !eval(*dynamic_target(n), inst, m) && failed()) return false;

    if (n.types && !(type_bits(inst) & n.types)) {
      // The test on collect_ skips building the message string in quiet mode.
      if (collect_) report(messages::wrong_type(n.types), n.types);
      if (failed()) return false;
    }
    if (n.const_value && !equal(*n.const_value, inst)) {
      report(messages::kValueNotAllowed);
      if (failed()) return false;
    }
    if (n.enum_values && std::none_of(n.enum_values->begin(), n.enum_values->end(),
                                      [&](const Json& v) { return equal(v, inst); })) {
      report(messages::kValueNotAllowed);
      if (failed()) return false;
    }

    // Only one of these checks runs; null and boolean instances have no type-specific keywords.
    bool ok = true;
    if (inst.is_number()) {
      ok = check_number(n, inst);
    } else if (inst.is_string()) {
      ok = check_string(n, inst.get_ref<const std::string&>());
    } else if (inst.is_array()) {
      ok = check_array(n, inst.get_ref<const Json::array_t&>(), m);
    } else if (inst.is_object()) {
      ok = check_object(n, inst.get_ref<const Json::object_t&>(), m);
    }
    if (!ok && failed()) return false;
    if (!check_applicators(n, inst, m) && failed()) return false;

    // Runs after every other keyword, so local.seen is complete. For example, with two
    // prefixItems, unevaluatedItems false and three items, only position 2 is reported.
    if (n.unevaluated_items && inst.is_array()) {
      const auto& items = inst.get_ref<const Json::array_t&>();
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (local.seen[i]) continue;
        if (!eval_item(*n.unevaluated_items, i, items[i]) && failed()) return false;
        local.seen[i] = true;
      }
    }
    if (n.unevaluated_properties && inst.is_object()) {
      std::size_t i = 0;
      // i follows the same iteration order that check_object used to mark members.
      for (const auto& [key, value] : inst.get_ref<const Json::object_t&>()) {
        if (!local.seen[i]) {
          if (!eval_member(*n.unevaluated_properties, key, value) && failed()) return false;
          local.seen[i] = true;
        }
        ++i;
      }
    }
    // Passes this level's marks up, so an enclosing unevaluated keyword also treats them as
    // evaluated.
    if (marks && m == &local) marks->merge(local);
    return valid;
  }

 private:
  // Keeps the evaluation depth and the dynamic scope (the schema resources entered, outermost
  // first) in step with the recursion.
  class Enter {
   public:
    // Consecutive nodes of one resource share a single scope entry; pushed_ records whether the
    // destructor must pop.
    Enter(Evaluator& e, int resource) : e_(e) {
      ++e_.depth_;
      pushed_ = e_.scope_.empty() || e_.scope_.back() != resource;
      if (pushed_) e_.scope_.push_back(resource);
    }
    ~Enter() {
      --e_.depth_;
      if (pushed_) e_.scope_.pop_back();
    }

   private:
    Evaluator& e_;
    bool pushed_;
  };

  // Suspends error collection for the subschemas whose failures are not errors by themselves.
  class Quiet {
   public:
    // Saves and restores the previous flag, so nested Quiet scopes work. report checks collect_,
    // so nothing is recorded meanwhile.
    explicit Quiet(Evaluator& e) : e_(e), saved_(e.collect_) { e_.collect_ = false; }
    ~Quiet() { e_.collect_ = saved_; }

   private:
    Evaluator& e_;
    bool saved_;
  };

  // The path is copied as it stands when the failure happens.
  void report(std::string_view message, std::uint8_t types = 0) {
    if (!collect_) return;
    Issue issue;
    issue.path.reserve(path_.size());
    for (const Step& s : path_) {
      if (s.key) {
        issue.path.emplace_back(*s.key);
      } else {
        issue.path.emplace_back(s.index);
      }
    }
    issue.message = std::string(message);
    issue.types = types;
    issues_->push_back(std::move(issue));
  }

  const Node* dynamic_target(const Node& n) const {
    if (n.dynamic_anchor.empty()) return n.dynamic_ref;
    // scope_ runs outermost first, so the outermost resource that declares the anchor wins. When
    // none declares it, the statically resolved target is used.
    for (const int resource : scope_) {
      if (const Node* t = compiled_.resources[resource].dynamic_anchor(n.dynamic_anchor)) return t;
    }
    return n.dynamic_ref;
  }

  // A member refused outright (false schema) is reported on its object, naming the key.
  bool eval_member(const Node& sub, const std::string& key, const Json& value) {
    if (sub.is_boolean && !sub.boolean_value) {
      if (collect_) report(messages::field_not_allowed(key));
      return false;
    }
    // The key reference comes from the instance object, which outlives the step.
    path_.push_back({&key, 0});
    const bool ok = eval(sub, value, nullptr);
    path_.pop_back();
    return ok;
  }

  bool eval_item(const Node& sub, std::size_t index, const Json& value) {
    path_.push_back({nullptr, index});
    bool ok;
    // Unlike a member, a refused item is reported at its own position.
    if (sub.is_boolean && !sub.boolean_value) {
      report(messages::kItemNotAllowed);
      ok = false;
    } else {
      ok = eval(sub, value, nullptr);
    }
    path_.pop_back();
    return ok;
  }

  bool check_number(const Node& n, const Json& inst) {
    bool ok = true;
    auto fail = [&](std::string (*message)(const Json&), const Json& limit) {
      if (collect_) report(message(limit));
      ok = false;
      return !collect_;
    };
    // compare_numbers answers 2 for NaN, which satisfies no bound.
    if (n.minimum) {
      const int c = compare_numbers(inst, *n.minimum);
      if ((c == -1 || c == 2) && fail(messages::below_minimum, *n.minimum)) return false;
    }
    if (n.maximum) {
      const int c = compare_numbers(inst, *n.maximum);
      if ((c == 1 || c == 2) && fail(messages::above_maximum, *n.maximum)) return false;
    }
    if (n.exclusive_minimum && compare_numbers(inst, *n.exclusive_minimum) != 1 &&
        fail(messages::not_above, *n.exclusive_minimum)) {
      return false;
    }
    if (n.exclusive_maximum && compare_numbers(inst, *n.exclusive_maximum) != -1 &&
        fail(messages::not_below, *n.exclusive_maximum)) {
      return false;
    }
    if (n.multiple_of && !is_multiple_of(inst, *n.multiple_of) &&
        fail(messages::not_multiple_of, *n.multiple_of)) {
      return false;
    }
    return ok;
  }

  bool check_string(const Node& n, const std::string& s) {
    // With no string keyword the string is never read, so invalid UTF-8 passes here.
    if (!n.min_length && !n.max_length && !n.pattern) return true;
    if (!text::is_valid_utf8(s)) {
      report(messages::kBadUtf8);
      return false;
    }
    bool ok = true;
    if (n.min_length || n.max_length) {
      const std::size_t length = count_code_points(s);
      if (n.min_length && length < *n.min_length) {
        // Quiet mode returns at the first failure and skips the pattern.
        if (!collect_) return false;
        report(messages::too_short(*n.min_length));
        ok = false;
      }
      // The length counts code points, not bytes: "été" is 5 bytes but has length 3.
      if (n.max_length && length > *n.max_length) {
        if (!collect_) return false;
        report(messages::too_long(*n.max_length));
        ok = false;
      }
    }
    if (n.pattern && !n.pattern->search(s)) {
      report(messages::kPatternMismatch);
      ok = false;
    }
    return ok;
  }

  bool check_array(const Node& n, const Json::array_t& items, Marks* m) {
    bool ok = true;
    auto failed = [&] {
      ok = false;
      return !collect_;
    };
    const std::size_t size = items.size();
    if (n.min_items && size < *n.min_items) {
      if (collect_) report(messages::too_few_items(*n.min_items));
      if (failed()) return false;
    }
    if (n.max_items && size > *n.max_items) {
      if (collect_) report(messages::too_many_items(*n.max_items));
      if (failed()) return false;
    }
    if (n.unique_items && !check_unique(items) && failed()) return false;

    // prefixItems covers only the positions that exist, and items starts after the last
    // prefixItems entry, not after the last item.
    const std::size_t prefix = std::min(size, n.prefix_items.size());
    for (std::size_t i = 0; i < prefix; ++i) {
      if (!eval_item(*n.prefix_items[i], i, items[i]) && failed()) return false;
      if (m) m->seen[i] = true;
    }
    if (n.items) {
      for (std::size_t i = n.prefix_items.size(); i < size; ++i) {
        if (!eval_item(*n.items, i, items[i]) && failed()) return false;
        if (m) m->seen[i] = true;
      }
    }
    // Every item is tried, with no early exit, so the count is exact and every matching position
    // is marked. minContains 0 makes contains always pass; with maxContains 3, four matches fail.
    if (n.contains) {
      std::uint64_t matches = 0;
      {
        Quiet quiet(*this);
        for (std::size_t i = 0; i < size; ++i) {
          path_.push_back({nullptr, i});
          const bool match = eval(*n.contains, items[i], nullptr);
          path_.pop_back();
          if (match) {
            ++matches;
            if (m) m->seen[i] = true;
          }
        }
      }
      const std::uint64_t min = n.min_contains.value_or(1);
      if (matches < min) {
        if (collect_) report(messages::too_few_matching_items(min));
        if (failed()) return false;
      }
      if (n.max_contains && matches > *n.max_contains) {
        if (collect_) report(messages::too_many_matching_items(*n.max_contains));
        if (failed()) return false;
      }
    }
    return ok;
  }

  // Compares every pair and reports only the first duplicate pair found; [1,2,1,2] reports 0 and
  // 2.
  bool check_unique(const Json::array_t& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        if (equal(items[i], items[j])) {
          if (collect_) report(messages::duplicate_items(i, j));
          return false;
        }
      }
    }
    return true;
  }

  bool check_object(const Node& n, const Json::object_t& object, Marks* m) {
    bool ok = true;
    auto failed = [&] {
      ok = false;
      return !collect_;
    };
    for (const std::string& key : n.required) {
      if (has_member(object, key)) continue;
      if (collect_) report(messages::missing_field(key));
      if (failed()) return false;
    }
    for (const auto& [key, needed] : n.dependent_required) {
      if (!has_member(object, key)) continue;
      for (const std::string& other : needed) {
        if (has_member(object, other)) continue;
        if (collect_) report(messages::missing_dependent_field(other, key));
        if (failed()) return false;
      }
    }
    if (n.min_properties && object.size() < *n.min_properties) {
      if (collect_) report(messages::too_few_fields(*n.min_properties));
      if (failed()) return false;
    }
    if (n.max_properties && object.size() > *n.max_properties) {
      if (collect_) report(messages::too_many_fields(*n.max_properties));
      if (failed()) return false;
    }

    // Each member is checked against its properties entry and every matching pattern, and against
    // additionalProperties only when neither applied. With properties {a}, pattern "^b" and
    // additionalProperties false, the object {a, b1, c} refuses only c.
    if (n.has_member_keywords()) {
      std::size_t i = 0;
      for (const auto& [key, value] : object) {
        bool evaluated = false;
        if (const Node* p = find_property(n, key)) {
          evaluated = true;
          if (!eval_member(*p, key, value) && failed()) return false;
        }
        if (!n.pattern_properties.empty()) {
          // A key that is not valid UTF-8 cannot be matched against a pattern, so it is reported
          // under the key's own path.
          if (!text::is_valid_utf8(key)) {
            path_.push_back({&key, 0});
            report(messages::kBadUtf8);
            path_.pop_back();
            if (failed()) return false;
          } else {
            for (const auto& pp : n.pattern_properties) {
              if (!pp.regex.search(key)) continue;
              evaluated = true;
              if (!eval_member(*pp.node, key, value) && failed()) return false;
            }
          }
        }
        if (!evaluated && n.additional_properties) {
          evaluated = true;
          if (!eval_member(*n.additional_properties, key, value) && failed()) return false;
        }
        if (evaluated && m) m->seen[i] = true;
        ++i;
      }
    }
    if (n.property_names) {
      for (const auto& entry : object) {
        bool accepted;
        {
          Quiet quiet(*this);
          // The name is checked as a JSON string and quietly, so a refused name gives a single
          // error on the object.
          accepted = eval(*n.property_names, Json(entry.first), nullptr);
        }
        if (!accepted) {
          if (collect_) report(messages::field_name_not_allowed(entry.first));
          if (failed()) return false;
        }
      }
    }
    return ok;
  }

  bool check_applicators(const Node& n, const Json& inst, Marks* m) {
    bool ok = true;
    auto failed = [&] {
      ok = false;
      return !collect_;
    };
    // Branch marks are sized like the caller's, so merge lines up position by position.
    const std::size_t marks_size = m ? m->seen.size() : 0;

    if (!n.dependent_schemas.empty() && inst.is_object()) {
      const auto& object = inst.get_ref<const Json::object_t&>();
      for (const auto& [key, sub] : n.dependent_schemas) {
        // dependentSchemas applies to the whole object, not to the member's value.
        if (has_member(object, key) && !eval(*sub, inst, m) && failed()) return false;
      }
    }
    for (const Node* sub : n.all_of) {
      if (!eval(*sub, inst, m) && failed()) return false;
    }
    if (!n.any_of.empty()) {
      bool any = false;
      {
        Quiet quiet(*this);
        for (const Node* sub : n.any_of) {
          if (!m) {
            if (eval(*sub, inst, nullptr)) {
              any = true;
              break;  // without marks to gather, the first success settles it
            }
            continue;
          }
          // With marks, every branch is tried, so the positions evaluated by any successful branch
          // count.
          Marks branch(marks_size);
          if (eval(*sub, inst, &branch)) {
            any = true;
            m->merge(branch);
          }
        }
      }
      if (!any) {
        explain(n.any_of, inst);
        if (failed()) return false;
      }
    }
    if (!n.one_of.empty()) {
      int matches = 0;
      Marks chosen(marks_size);
      {
        Quiet quiet(*this);
        for (const Node* sub : n.one_of) {
          Marks branch(marks_size);
          if (eval(*sub, inst, m ? &branch : nullptr)) {
            if (++matches == 1) chosen = std::move(branch);
            // A second match settles the failure. Only the marks of the single matching branch are
            // kept.
            if (matches > 1) break;
          }
        }
      }
      if (matches == 0) {
        explain(n.one_of, inst);
        if (failed()) return false;
      } else if (matches > 1) {
        report(messages::kSeveralAlternatives);
        if (failed()) return false;
      } else if (m) {
        m->merge(chosen);
      }
    }
    if (n.not_schema) {
      bool matched;
      {
        Quiet quiet(*this);
        matched = eval(*n.not_schema, inst, nullptr);
      }
      if (matched) {
        report(messages::kValueNotAllowed);
        if (failed()) return false;
      }
    }
    if (n.if_schema) {
      Marks condition_marks(marks_size);
      bool condition;
      {
        Quiet quiet(*this);
        condition = eval(*n.if_schema, inst, m ? &condition_marks : nullptr);
      }
      // The condition's marks count only when it succeeds. Without then or else, if contributes
      // nothing but marks.
      if (condition && m) m->merge(condition_marks);
      const Node* branch = condition ? n.then_schema : n.else_schema;
      if (branch && !eval(*branch, inst, m) && failed()) return false;
    }
    return ok;
  }

  // Reports why no alternative of anyOf/oneOf matched. When exactly one alternative has the
  // right type, its own errors say the most; when none has, one message lists the types they
  // would have accepted; otherwise the reasons are too many to be useful.
  void explain(const std::vector<const Node*>& alternatives, const Json& inst) {
    // On failure, each alternative is evaluated again in collecting mode, into its own list, by
    // swapping issues_.
    if (!collect_) return;
    std::vector<std::vector<Issue>> found(alternatives.size());
    std::vector<Issue>* const saved = issues_;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      issues_ = &found[i];
      eval(*alternatives[i], inst, nullptr);
    }
    issues_ = saved;

    const std::size_t here = path_.size();
    std::vector<std::size_t> plausible;
    std::uint8_t expected = 0;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      bool wrong_type = false;
      for (const Issue& issue : found[i]) {
        // Only a mismatch at this location rules an alternative out. For anyOf [{type string},
        // {type object, required [a]}] and the instance {}, only the second is plausible, so its
        // missing-field error is reported.
        if (issue.types && issue.path.size() == here) {
          wrong_type = true;
          expected |= issue.types;
        }
      }
      if (!wrong_type) plausible.push_back(i);
    }
    if (plausible.size() == 1) {
      for (Issue& issue : found[plausible[0]]) issues_->push_back(std::move(issue));
    } else if (plausible.empty() && expected) {
      // For example, true against string-or-integer alternatives gives one message naming both
      // types.
      report(messages::wrong_type(expected), expected);
    } else {
      // Several alternatives had the right type.
      report(messages::kNoAlternative);
    }
  }

  const Compiled& compiled_;
  std::vector<Issue>* issues_;
  bool collect_;
  // depth_ and scope_ change only through Enter, collect_ only through Quiet, and issues_ only
  // inside explain.
  int depth_ = 0;
  std::vector<Step> path_;
  std::vector<int> scope_;
};

}  // namespace
}  // namespace detail

struct Schema::Impl {
  std::unique_ptr<detail::Compiled> compiled;
};

// A SchemaError thrown by compile escapes the constructor.
Schema::Schema(const Json& schema) : impl_(std::make_unique<Impl>()) {
  impl_->compiled = detail::compile(schema);
}

Schema::~Schema() = default;
Schema::Schema(Schema&&) noexcept = default;
Schema& Schema::operator=(Schema&&) noexcept = default;

// The errors come in evaluation order and drop the type mask; an empty result means the instance
// is valid.
std::vector<Error> Schema::validate(const Json& instance) const {
  std::vector<detail::Issue> issues;
  detail::Evaluator evaluator(*impl_->compiled, &issues);
  evaluator.eval(*impl_->compiled->root, instance, nullptr);
  std::vector<Error> errors;
  errors.reserve(issues.size());
  for (auto& issue : issues) {
    errors.push_back(Error{std::move(issue.path), std::move(issue.message)});
  }
  return errors;
}

bool Schema::is_valid(const Json& instance) const {
  // A null issue list makes the evaluator quiet from the start, so it stops at the first failure.
  detail::Evaluator evaluator(*impl_->compiled, nullptr);
  return evaluator.eval(*impl_->compiled->root, instance, nullptr);
}

}  // namespace jsonschema
