#pragma once
// The printable lesson sheet: lessons::LessonSheet drawn on A4 portrait, a header (subject
// line, title, duration) and three numbered sections: the launch, the activities and the
// metacognitive synthesis (or, when the lesson has none, its summary).

#include <nlohmann/json.hpp>
#include <string>

#include "app/pdf/frame.h"

namespace velumo::pdf {

// The sheet of `lesson` (a lesson document as the editor holds it, normally valid against the
// lesson schema) as PDF bytes; its title, or "Leçon sans titre", is the document title.
// Throws std::invalid_argument for a document that lacks a text the sheet shows or holds
// something else there (lessons::LessonSheet::of), and whatever build_pdf throws.
// The blocks of that sheet and its title, as lesson_pdf lays them out on A4_PORTRAIT, for
// documents that bind several sheets. Throws std::invalid_argument as lesson_pdf does.
Sheet lesson_sheet(const nlohmann::ordered_json& lesson);

std::string lesson_pdf(const nlohmann::ordered_json& lesson, const BuildOptions& options = {});

}  // namespace velumo::pdf
