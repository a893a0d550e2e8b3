#pragma once
// The printable lesson sheet: A4 portrait, a header (subject line, title, duration) and three
// numbered sections: the launch, the activities and the metacognitive synthesis (or, when
// the lesson has none, its summary).

#include <nlohmann/json.hpp>
#include <string>

#include "app/pdf/frame.h"

namespace velumo::pdf {

// The sheet of `lesson` (a lesson document as the editor holds it, normally valid against the
// lesson schema) as PDF bytes; its title, or "Leçon sans titre", is the document title.
// Throws std::invalid_argument or a nlohmann::json exception for a document that lacks a
// field the sheet shows or whose header fields are not texts, and whatever build_pdf throws.
std::string lesson_pdf(const nlohmann::ordered_json& lesson, const BuildOptions& options = {});

}  // namespace velumo::pdf
