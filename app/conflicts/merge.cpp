#include "app/conflicts/merge.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "app/common/errors.h"

namespace velumo::conflicts {

namespace {

using lessons::Lesson;

const Lesson* member(const Lesson* parent, const std::string& key) {
  if (parent == nullptr || !parent->is_object()) return nullptr;
  const auto it = parent->find(key);
  return it == parent->end() ? nullptr : &*it;
}

const Lesson* element(const Lesson* parent, std::size_t index) {
  if (parent == nullptr || !parent->is_array() || index >= parent->size()) return nullptr;
  return &(*parent)[index];
}

// Equality of two values, absent (null pointer) equal only to absent. Mappings compare
// whatever the order of their keys: a file rewritten by hand or by another version may list
// the same fields in another order, and that is no change of the lesson.
bool equal(const Lesson* a, const Lesson* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->is_object() && b->is_object()) {
    if (a->size() != b->size()) return false;
    for (const auto& [key, value] : a->items()) {
      if (!equal(&value, member(b, key))) return false;
    }
    return true;
  }
  if (a->is_array() && b->is_array()) {
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (!equal(&(*a)[i], &(*b)[i])) return false;
    }
    return true;
  }
  return *a == *b;
}

// The keys of the mappings, in the order of the first that has each.
std::vector<std::string> key_union(const Lesson* first, const Lesson* second) {
  std::vector<std::string> keys;
  for (const Lesson* side : {first, second}) {
    if (side == nullptr || !side->is_object()) continue;
    for (const auto& [key, value] : side->items()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  return keys;
}

std::string join(const std::vector<std::string>& keys) {
  std::string path;
  for (const auto& key : keys) {
    if (!path.empty()) path += '.';
    path += key;
  }
  return path;
}

class Differ {
 public:
  explicit Differ(const Lesson* base) : base_(base) {}

  // Sections that are mappings on both sides are compared key by key, lists entry by entry
  // (entries that are mappings on both sides key by key); anything else is one field.
  void document(const Lesson& ours, const Lesson& theirs) {
    if (!ours.is_object() || !theirs.is_object()) {
      leaf({}, base_, &ours, &theirs);
      return;
    }
    for (const auto& key : key_union(&ours, &theirs)) {
      const Lesson* b = member(base_, key);
      const Lesson* o = member(&ours, key);
      const Lesson* t = member(&theirs, key);
      if (o != nullptr && t != nullptr && o->is_object() && t->is_object()) {
        mapping({key}, b, *o, *t);
      } else if (o != nullptr && t != nullptr && o->is_array() && t->is_array()) {
        for (std::size_t i = 0; i < std::max(o->size(), t->size()); ++i) {
          const Lesson* bi = element(b, i);
          const Lesson* oi = element(o, i);
          const Lesson* ti = element(t, i);
          if (oi != nullptr && ti != nullptr && oi->is_object() && ti->is_object()) {
            mapping({key, std::to_string(i)}, bi, *oi, *ti);
          } else {
            leaf({key, std::to_string(i)}, bi, oi, ti);
          }
        }
      } else {
        leaf({key}, b, o, t);
      }
    }
  }

  std::vector<FieldChange> take() { return std::move(fields_); }

 private:
  void mapping(const std::vector<std::string>& at, const Lesson* base, const Lesson& ours,
               const Lesson& theirs) {
    for (const auto& key : key_union(&ours, &theirs)) {
      std::vector<std::string> keys = at;
      keys.push_back(key);
      leaf(std::move(keys), member(base, key), member(&ours, key), member(&theirs, key));
    }
  }

  void leaf(std::vector<std::string> keys, const Lesson* base, const Lesson* ours,
            const Lesson* theirs) {
    if (equal(ours, theirs)) return;
    FieldChange field;
    field.path = join(keys);
    field.keys = std::move(keys);
    field.in_base = base != nullptr;
    field.in_ours = ours != nullptr;
    field.in_theirs = theirs != nullptr;
    if (base != nullptr) field.base = *base;
    if (ours != nullptr) field.ours = *ours;
    if (theirs != nullptr) field.theirs = *theirs;
    field.automatic = base_ != nullptr && (equal(ours, base) || equal(theirs, base));
    fields_.push_back(std::move(field));
  }

  const Lesson* base_;
  std::vector<FieldChange> fields_;
};

enum class Side { ours, theirs, base };

struct Assignment {
  const FieldChange* field;
  Side side;
};

std::size_t index_of(const std::string& key) {
  std::size_t index = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
  if (error != std::errc{} || end != key.data() + key.size()) {
    throw InvalidInput("Champ inconnu : " + key);
  }
  return index;
}

// The value that holds the field's last key, or null when the document no longer has it.
Lesson* parent_of(Lesson& document, const FieldChange& field) {
  Lesson* at = &document;
  for (std::size_t i = 0; i + 1 < field.keys.size(); ++i) {
    const std::string& key = field.keys[i];
    if (at->is_object()) {
      const auto it = at->find(key);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      const std::size_t index = index_of(key);
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

// Writes the chosen side of each field into `document`. List entries that the chosen side
// lacks are removed last, from the end, so that the positions the fields name still hold
// while the other fields are written; entries beyond the end are appended in order.
void assign(Lesson& document, const std::vector<Assignment>& assignments) {
  std::vector<std::pair<Lesson*, std::size_t>> removals;
  for (const auto& [field, side] : assignments) {
    const bool present = side == Side::ours     ? field->in_ours
                         : side == Side::theirs ? field->in_theirs
                                                : field->in_base;
    const Lesson& value = side == Side::ours     ? field->ours
                          : side == Side::theirs ? field->theirs
                                                 : field->base;
    if (field->keys.empty()) {
      if (present) document = value;
      continue;
    }
    Lesson* parent = parent_of(document, *field);
    if (parent == nullptr) continue;
    const std::string& key = field->keys.back();
    if (parent->is_object()) {
      if (present) {
        (*parent)[key] = value;
      } else {
        parent->erase(key);
      }
    } else if (parent->is_array()) {
      const std::size_t index = index_of(key);
      if (!present) {
        removals.emplace_back(parent, index);
      } else if (index < parent->size()) {
        (*parent)[index] = value;
      } else {
        parent->push_back(value);
      }
    }
  }
  for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
    auto& [list, index] = *it;
    if (index < list->size()) list->erase(index);
  }
}

}  // namespace

std::size_t LessonMerge::conflict_count() const {
  return static_cast<std::size_t>(std::count_if(fields.begin(), fields.end(),
                                                [](const FieldChange& f) { return !f.automatic; }));
}

LessonMerge merge_lessons(const lessons::Lesson* base, const lessons::Lesson& ours,
                          const lessons::Lesson& theirs) {
  Differ differ(base);
  differ.document(ours, theirs);
  LessonMerge merge;
  merge.has_base = base != nullptr;
  merge.fields = differ.take();
  merge.merged = ours;
  std::vector<Assignment> automatic;
  for (const auto& field : merge.fields) {
    // The side that kept the base's value is the one that did not change it.
    if (field.automatic && field.in_ours == field.in_base &&
        equal(field.in_ours ? &field.ours : nullptr, field.in_base ? &field.base : nullptr)) {
      automatic.push_back({&field, Side::theirs});
    }
  }
  assign(merge.merged, automatic);
  return merge;
}

lessons::Lesson apply_choices(const LessonMerge& merge,
                              const std::map<std::string, std::string>& choices) {
  std::vector<Assignment> assignments;
  for (const auto& choice : choices) {
    const std::string& path = choice.first;
    const std::string& side_name = choice.second;
    const auto it = std::find_if(merge.fields.begin(), merge.fields.end(),
                                 [&](const FieldChange& f) { return f.path == path; });
    if (it == merge.fields.end()) throw InvalidInput("Champ inconnu : " + path);
    Side side;
    if (side_name == "ours") {
      side = Side::ours;
    } else if (side_name == "theirs") {
      side = Side::theirs;
    } else if (side_name == "base" && merge.has_base) {
      side = Side::base;
    } else {
      throw InvalidInput("Choix inconnu pour le champ " + path + " : " + side_name);
    }
    assignments.push_back({&*it, side});
  }
  // In document order, whatever the order of the choices.
  std::sort(assignments.begin(), assignments.end(),
            [](const Assignment& a, const Assignment& b) { return a.field < b.field; });
  lessons::Lesson result = merge.merged;
  assign(result, assignments);
  return result;
}

lessons::Lesson field_json(const FieldChange& field) {
  return {{"path", field.path},
          {"base", field.base},
          {"ours", field.ours},
          {"theirs", field.theirs},
          {"auto", field.automatic}};
}

lessons::Lesson fields_json(const std::vector<FieldChange>& fields) {
  lessons::Lesson list = lessons::Lesson::array();
  for (const auto& field : fields) list.push_back(field_json(field));
  return list;
}

}  // namespace velumo::conflicts
