#pragma once
// Three-way merge of two versions of one lesson, field by field: what a conflict copy of a
// sync client, or a change made elsewhere while the editor was open, is reconciled with.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/lessons/lesson.h"

namespace velumo::conflicts {

// One field of a lesson in which the two sides differ ("ours" = this folder's lesson file or,
// in the editor, what the teacher typed; "theirs" = the conflict copy or the file on disk).
struct FieldChange {
  std::string path;        // dotted path: "general.title", "launch.objective",
                           // "summary.closing", "activities.2.procedure",
                           // "metacognition.0.content" (list indexes from 0); an activity or
                           // metacognition entry present on one side only is one field
                           // "activities.N" (its whole record)
  lessons::Lesson base;    // the value in the base; null when there is no base or it is
                           // absent there
  lessons::Lesson ours;    // null when absent on that side
  lessons::Lesson theirs;  // null when absent on that side
  bool automatic = false;  // changed on one side only (needs a base): taken from that side
  // Where the field lives, key by key (a key may itself hold a dot), and whether each side
  // has it at all: a null value and an absent field are told apart when a choice is applied.
  std::vector<std::string> keys;
  bool in_base = false;
  bool in_ours = false;
  bool in_theirs = false;
};

struct LessonMerge {
  lessons::Lesson merged;              // every automatic change applied; each field in conflict
                                       // holds "ours" until a choice is made
  std::vector<FieldChange> fields;     // every field where ours != theirs, in document order
  std::size_t conflict_count() const;  // fields with automatic == false
  bool has_base = false;               // whether "base" is a side that apply_choices accepts
};

// Three-way merge of two lessons field by field; `base` null means no common ancestor (every
// difference is a conflict). Keys that only one side has (an unknown general field) count as
// fields too. Never throws for valid lessons.
LessonMerge merge_lessons(const lessons::Lesson* base, const lessons::Lesson& ours,
                          const lessons::Lesson& theirs);

// `merge.merged` with, for each path in `choices`, the value of the chosen side
// ("ours" | "theirs" | "base"). Throws InvalidInput for an unknown path or side.
lessons::Lesson apply_choices(const LessonMerge& merge,
                              const std::map<std::string, std::string>& choices);

// The reply form of a field: {"path", "base", "ours", "theirs", "auto"}.
lessons::Lesson field_json(const FieldChange& field);

// The reply form of every field, in order.
lessons::Lesson fields_json(const std::vector<FieldChange>& fields);

}  // namespace velumo::conflicts
