#pragma once
// Documents that bind several sheets, numbered through with RunningFooter and with an outline
// (bookmarks): the booklet of a sequence and the folder of a planner week. Each sheet starts
// on a new page and is laid out exactly as its own export lays it out.

#include <string>
#include <vector>

#include "app/booklets/booklet.h"
#include "app/booklets/week_folder.h"
#include "app/pdf/frame.h"
#include "app/planner/planner_context.h"

namespace velumo::pdf {

inline constexpr char CONTENTS_TITLE[] = "Sommaire";

// The booklet on A4 portrait: a cover (the sequence, its subject in the domain's colour, the
// level, the number of lessons, the weeks), the table of contents (each lesson's number, title
// and first page; the unreadable files named), then every lesson sheet; "{sequence} · page
// n / N" on every page and one outline entry per lesson. The sequence is the document title.
// A lesson whose sheet cannot be drawn is named in the contents as an unreadable file. Throws
// whatever build_pdf throws.
std::string booklet_pdf(const booklets::Booklet& booklet, const BuildOptions& options = {});

// The folder of the week of `context`: its planner page (A4 landscape, as planner_pdf), then
// each lesson of `days` (A4 portrait, as lesson_pdf); "page n / N" on every page, an outline
// entry per day and, under it, per lesson. "Dossier de la semaine · {planner title}" is the
// document title.
// Throws std::invalid_argument as planner_pdf does, and whatever build_pdf throws.
std::string week_folder_pdf(const planner::PlannerContext& context,
                            const std::vector<booklets::FolderDay>& days,
                            const BuildOptions& options = {});

// The outline entry and contents line of a lesson: "Leçon {number} · {title}", or the title
// alone when the lesson has no number.
std::string lesson_entry(const std::string& number, const std::string& title);

}  // namespace velumo::pdf
