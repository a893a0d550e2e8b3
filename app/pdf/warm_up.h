#pragma once
// What the first export of a process would otherwise build while the teacher waits: the faces,
// the font configuration, a font map with its glyph caches, the PDF writer. warm_up() builds
// them by setting a small lesson sheet and throwing it away; the font map then goes back to
// the font library for the first real export to take. Meant to run once, at launch, on a
// thread of its own, while the first page loads.

namespace velumo::pdf {

// Never throws: whatever fails here fails again, and is reported, at the export that needs it.
void warm_up() noexcept;

}  // namespace velumo::pdf
