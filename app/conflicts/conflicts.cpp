/*
 * Implements Conflicts on top of one lesson store and one archives folder. Each public call starts
 * from a listing of the lessons folder, either given or freshly taken, and looks the copy up by
 * file name in it. describe and read_copy turn a copy into a summary and a validated lesson,
 * judged by the store's own rules. compare adds the current lesson and merges the two, using
 * base_of's archived version as the common ancestor when there is one. resolve and keep_both write
 * a lesson first and only then move the copy into a new "conflit-" act, so a failed write leaves
 * the copy where it was.
 */
#include "app/conflicts/conflicts.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <system_error>

#include "app/common/errors.h"
#include "app/lessons/archive.h"
#include "app/lessons/history.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"

namespace velumo::conflicts {

namespace {

namespace fs = std::filesystem;
using lessons::Lesson;

// The copy's bytes, refused unless it is a regular file: a link could point anywhere.
std::string read_regular(const fs::path& path) {
  // symlink_status does not follow links, so a link reports its own type and is refused below
  // rather than read through. A status error counts as a missing copy.
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    throw NotFound(std::string(COPY_GONE_MESSAGE));
  }
  if (status.type() != fs::file_type::regular) {
    throw InvalidInput(std::string(UNREADABLE_COPY_MESSAGE) + "ce n’est pas un fichier.");
  }
  try {
    return files::read_file(path);
  } catch (const std::system_error&) {
    // A read that failed because the copy vanished after the status check becomes NotFound; `!ec`
    // requires that exists actually answered. Any other read failure is rethrown unchanged.
    if (!fs::exists(path, ec) && !ec) throw NotFound(std::string(COPY_GONE_MESSAGE));
    throw;
  }
}

// Renders a file time as local time with no zone, e.g. "2026-12-17T10:15:00", dropping fractions
// of a second; the 19 characters fit easily in the 32-byte buffer.
std::string local_iso(fs::file_time_type when) {
  const auto system = std::chrono::file_clock::to_sys(when);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool lesson_listed(const lessons::Listing& listing, std::string_view slug) {
  return std::any_of(listing.rows.begin(), listing.rows.end(),
                     [&](const lessons::LessonSummary& row) { return row.slug == slug; });
}

}  // namespace

Conflicts::Conflicts(const lessons::LessonStore& store, std::filesystem::path archives_dir)
    : store_(store), archives_dir_(std::move(archives_dir)) {}

// The returned reference points into `listing`, so it is valid only while that listing lives; each
// caller keeps its listing as a local for the whole call.
const lessons::ConflictCopy& Conflicts::find(const lessons::Listing& listing,
                                             std::string_view file) const {
  for (const auto& copy : listing.copies) {
    if (copy.file == file) return copy;
  }
  throw NotFound(std::string(COPY_GONE_MESSAGE));
}

// Validation uses the store's rules, and the reason is prefixed with UNREADABLE_COPY_MESSAGE.
// NotFound and system errors from read_regular pass through unwrapped.
Lesson Conflicts::read_copy(const lessons::ConflictCopy& copy) const {
  const std::string bytes = read_regular(copy.path);
  try {
    Lesson lesson = lessons::parse_lesson(bytes);
    store_.validate(lesson);
    return lesson;
  } catch (const InvalidInput& e) {
    throw InvalidInput(std::string(UNREADABLE_COPY_MESSAGE) + e.what());
  }
}

Conflict Conflicts::describe(const lessons::ConflictCopy& copy, const lessons::Listing& listing,
                             Lesson* read) const {
  Conflict conflict;
  conflict.file = copy.file;
  conflict.slug = copy.slug;
  conflict.client = copy.client;
  // The title falls back to the slug; only a non-empty string title replaces it below.
  conflict.title = copy.slug;
  conflict.lesson_exists = lesson_listed(listing, copy.slug);
  std::error_code ec;
  const fs::file_time_type modified = fs::last_write_time(copy.path, ec);
  // When the time cannot be read, modified stays empty instead of failing the description.
  if (!ec) conflict.modified = local_iso(modified);
  // Any read failure only marks the copy unreadable, so one bad copy never stops list() from
  // describing the others.
  try {
    Lesson lesson = read_copy(copy);
    conflict.readable = true;
    const Lesson& title = lesson["general"]["title"];
    if (title.is_string() && !title.get_ref<const std::string&>().empty()) {
      conflict.title = title.get<std::string>();
    }
    if (read != nullptr) *read = std::move(lesson);
  } catch (const InvalidInput&) {
    conflict.readable = false;
  } catch (const NotFound&) {
    conflict.readable = false;
  } catch (const std::system_error&) {
    conflict.readable = false;
  }
  return conflict;
}

std::vector<Conflict> Conflicts::list(const lessons::Listing& listing) const {
  std::vector<Conflict> conflicts;
  conflicts.reserve(listing.copies.size());
  for (const auto& copy : listing.copies) conflicts.push_back(describe(copy, listing, nullptr));
  return conflicts;
}

// Counts how many acts hold each revision, then takes the newest valid version whose revision
// appears at least twice. Example, newest first: X, Y, X gives X two acts and Y one, so the newest
// X is read. A version that fails to read is skipped for the next older one.
std::optional<Lesson> Conflicts::base_of(std::string_view slug) const {
  const lessons::History history(store_, archives_dir_);
  const std::vector<lessons::ArchivedVersion> versions = history.versions(slug);  // newest first
  std::map<std::string, std::size_t> acts;  // revision → how many acts hold those bytes
  for (const auto& version : versions) ++acts[version.revision];
  for (const auto& version : versions) {
    // An invalid version is no lesson either side could have started from.
    if (!version.valid || acts[version.revision] < 2) continue;
    try {
      return history.read_version(slug, version.folder.id);
    } catch (const NotFound&) {
      continue;  // gone since the listing
    } catch (const InvalidInput&) {
      continue;  // changed since the listing
    } catch (const std::system_error&) {
      continue;  // unreadable: not a base to offer
    }
  }
  return std::nullopt;
}

Comparison Conflicts::compare(std::string_view file) const {
  const lessons::Listing listing = store_.listing();
  const lessons::ConflictCopy& copy = find(listing, file);
  Comparison comparison;
  comparison.conflict = describe(copy, listing, &comparison.copy);
  // describe swallowed the reason; reading again throws it to the caller (InvalidInput, NotFound
  // or a system error).
  if (!comparison.conflict.readable) comparison.copy = read_copy(copy);  // throws why
  try {
    auto [lesson, revision] = store_.read(copy.slug);
    comparison.lesson = std::move(lesson);
    comparison.revision = std::move(revision);
  } catch (const NotFound&) {
    comparison.conflict.lesson_exists = false;
  }
  // The lesson file is gone, so the copy is merged with itself: no fields, and the merge result is
  // the copy.
  if (!comparison.revision) {
    comparison.merge = merge_lessons(nullptr, comparison.copy, comparison.copy);
    return comparison;
  }
  // The lesson did read, so it exists even if the listing did not show it.
  comparison.conflict.lesson_exists = true;
  comparison.base = base_of(copy.slug);
  comparison.merge = merge_lessons(comparison.base ? &*comparison.base : nullptr, comparison.lesson,
                                   comparison.copy);
  return comparison;
}

void Conflicts::archive_copy(const lessons::ConflictCopy& copy) const {
  const fs::path folder = lessons::make_archive_folder(archives_dir_, "conflit-");
  try {
    lessons::move_entry(copy.path, folder / (copy.slug + ".yaml"));
  } catch (const fs::filesystem_error&) {
    // The move failed. If the copy is also gone, the empty act is removed (fs::remove refuses a
    // non-empty folder) and nothing is thrown. Otherwise the error propagates.
    std::error_code ec;
    const bool gone = !fs::exists(fs::symlink_status(copy.path, ec));
    fs::remove(folder, ec);  // only when empty
    if (!gone) throw;
    // Another computer resolved it first: nothing of the copy is lost here.
  }
}

std::pair<std::string, std::string> Conflicts::resolve(std::string_view file,
                                                       const std::optional<std::string>& revision,
                                                       const Lesson& lesson) const {
  const lessons::Listing listing = store_.listing();
  const lessons::ConflictCopy& copy = find(listing, file);
  std::pair<std::string, std::string> saved;
  if (revision) {
    saved = store_.save(lesson, copy.slug, revision, archives_dir_);
  } else {
    // With no revision the lesson is created only if no file holds its name; create_exclusive
    // refusing means it came back in the meantime.
    store_.validate(lesson);
    const std::string content = lessons::LessonStore::dump(lesson);
    if (!files::create_exclusive(store_.path_for(copy.slug), content)) {
      throw RevisionConflict(std::string(LESSON_BACK_MESSAGE));
    }
    // The revision reported is the SHA-256 hex of the exact bytes written.
    saved = {copy.slug, crypto::sha256_hex(content)};
  }
  // Archiving only after a successful write keeps the copy in place whenever writing throws.
  archive_copy(copy);
  return saved;
}

std::string Conflicts::keep_both(std::string_view file) const {
  const lessons::Listing listing = store_.listing();
  const lessons::ConflictCopy& copy = find(listing, file);
  Lesson lesson = read_copy(copy);
  Lesson& title = lesson["general"]["title"];
  // Example: a copy of slug "fractions" with no title or an empty one becomes "fractions (autre
  // version)".
  const std::string text = title.is_string() ? title.get<std::string>() : std::string();
  title = (text.empty() ? copy.slug : text) + std::string(OTHER_VERSION_SUFFIX);
  std::string slug = store_.save(lesson, std::nullopt, std::nullopt, archives_dir_).first;
  archive_copy(copy);
  return slug;
}

}  // namespace velumo::conflicts
