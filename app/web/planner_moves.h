#pragma once
// The planner's moves: one lesson to another slot, a sequence by some school weeks, sequences
// into the next school year, and taking any of them back. The page never writes lesson fields
// itself; each handler builds its own store, reads the saved planner settings and archives into
// "archives" of the current data root.
//
// Replies: 200 {ok: true, changed: [{slug, title, revision, before}], message} where `before`
// holds the placement fields as the file held them (absent ones absent) and `revision` the
// file's new revision; 400 {ok: false, error} with a French message; 409 {ok: false,
// conflict: true, error} when a file changed or vanished.

#include "app/web/routes.h"

namespace velumo::web {

// POST "/api/planner/move", body {slug, revision, canton, week, year, day, period}. The reply
// also carries `followers` (for lesson 1, the lessons that follow it) and `stopped_following`.
http::Response planner_move(WebApp& app, const http::Request& request);

// POST "/api/planner/shift", body {canton, year, sequence, subject, weeks: a whole number, not
// 0, at most 60 either way}. A conflict after the first write answers 409 with `changed` (what
// moved) and `unchanged` (slugs); a disk failure after it 500 with the same members.
http::Response planner_shift(WebApp& app, const http::Request& request);

// POST "/api/planner/carry", body {canton, year, sequences: [{sequence, subject}], dry_run}.
// The reply also carries `lessons`: [{slug, title, sequence, subject, number, week_number,
// monday, day, period, warning}], where each lesson would fall in the next school year; a dry
// run writes nothing and replies `changed` empty and no message. `dry_run` is required, so
// that a body without it writes nothing. Failures as a shift's.
http::Response planner_carry(WebApp& app, const http::Request& request);

// POST "/api/planner/undo", body {changed: [{slug, revision, before}]} as a move or shift
// replied. 200 {ok: true, changed, skipped: [slugs], message}: files changed meanwhile are
// skipped and named in the message.
http::Response planner_undo(WebApp& app, const http::Request& request);

}  // namespace velumo::web
