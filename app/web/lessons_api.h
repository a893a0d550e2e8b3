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
