#pragma once
// The lesson and sequence API: saving, duplicating and deleting lessons, deleting a sequence.
// Every handler builds its own store and archives into "archives" of the current data root;
// deleting never removes a file, it moves it into the archives.

#include "app/web/routes.h"

namespace velumo::web {

// The copy's title: the original's followed by " — copie".
inline constexpr std::string_view COPY_SUFFIX = " — copie";

// Shown when a sequence deletion names no sequence.
inline constexpr std::string_view MISSING_SEQUENCE_MESSAGE = "Séquence manquante.";

// POST "/api/lessons", body {lesson, slug?, revision?}: creates the lesson (no slug) or
// replaces it at `revision`. 200 {ok, slug, revision}; 409 {ok: false, conflict: true, error}
// when the file changed or vanished; 400 {ok: false, error} for an invalid lesson, slug or
// body.
http::Response save_lesson(WebApp& app, const http::Request& request);

// GET "/api/lessons/{slug}/revision": {ok, revision} of the lesson file as it is now (null
// when it is gone), so that an open editor notices a change made elsewhere; the file is read
// and hashed, nothing more. The standard 404 for a bad slug.
http::Response lesson_revision(WebApp& app, const http::Request& request);

// POST "/api/lessons/merge", body {slug, base, lesson, choices?}: merges, field by field, what
// the editor typed (`lesson`) with the lesson file as it is now, against what the editor loaded
// (`base`; null: no common version, every difference is a choice). A field in conflict keeps
// what was typed unless `choices` ({path: "ours" | "theirs" | "base"}) picks another side.
// Writes nothing: the page saves the merge at `revision`. 200 {ok, merged, revision,
// conflicts: [{path, base, ours, theirs}], fields: every difference as {path, base, ours,
// theirs, auto}}; 409 {ok: false, conflict: true, error} when the file is gone or no longer a
// valid lesson; 400 for an invalid lesson or body, or a choice of an unknown field or side.
http::Response merge_lesson(WebApp& app, const http::Request& request);

// POST "/api/lessons/duplicate", body {lesson}: saves the lesson as a new one titled with
// COPY_SUFFIX. 200 {ok, slug, revision}; 400 {ok: false, error}.
http::Response duplicate_lesson(WebApp& app, const http::Request& request);

// POST "/api/lessons/{slug}/delete": moves the lesson file into a new "suppression-" archive
// folder. 200 {ok, archived}; the standard 404 for a bad slug or a missing file.
http::Response delete_lesson(WebApp& app, const http::Request& request);

// POST "/api/sequences/delete", body {sequence} read leniently: moves every lesson listed
// under that sequence name, in every subject, into one new archive folder. 200 {ok, count,
// archived}; 400 "Séquence manquante." when no name is given; the standard 404 when no lesson
// lists under it.
http::Response delete_sequence(WebApp& app, const http::Request& request);

}  // namespace velumo::web
