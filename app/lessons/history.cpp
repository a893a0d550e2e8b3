/*
 * Reads the archive folders that keep earlier versions of lessons and the lessons of deletion
 * acts. Folder names are parsed into ArchiveId values that order by their stamp, and the archive
 * index says which folders hold a slug. The bytes are read here on every call, through descriptors
 * that follow no link inside the archives. They are parsed and validated through the LessonStore,
 * whose general_of takes the bytes together with their SHA-256 revision. Restoring a version goes
 * through the store's save, while restoring a deletion creates new files in the lessons folder and
 * skips lessons that are already back.
 */
#include "app/lessons/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "app/common/errors.h"
#include "app/lessons/archive_index.h"
#include "app/lessons/general_section.h"
#include "lib/crypto/crypto.h"
#include "lib/files/descriptor.h"
#include "lib/files/files.h"

namespace velumo::lessons {
namespace {

namespace fs = std::filesystem;
using files::Descriptor;

constexpr std::string_view kExtension = ".yaml";

// parse_archive_id stops at the first prefix in kPrefixes that the name starts with. A malformed
// stamp after it rejects the name at once, without trying the remaining prefixes.
struct Prefix {
  std::string_view text;
  ArchiveKind kind;
};
// "suppression-sequence-" before "suppression-", which it starts with.
constexpr std::array<Prefix, 4> kPrefixes = {{
    {"suppression-sequence-", ArchiveKind::sequence_deletion},
    {"suppression-", ArchiveKind::deletion},
    {"modification-", ArchiveKind::modification},
    {"conflit-", ArchiveKind::conflict},
}};

// The empty text counts as all digits; every caller fixes or checks the length before asking.
bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers pass slices of at most four checked digits, so the value stays below 10000.
int number(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// Errors that mean "nothing of that kind is there": missing, a link where none may be, a file
// where a folder was expected.
bool absent(int error) {
  // ELOOP is what O_NOFOLLOW gives on a link, and ENOTDIR is what O_DIRECTORY gives on a file.
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EISDIR || error == ENXIO;
}

// The bytes of "{folder}/{file}" in the archives, opened without following a link at either
// level; nothing when there is no regular file there.
std::optional<std::string> read_archived(const fs::path& archives, const std::string& folder,
                                         const std::string& file) {
  // The archives folder itself is opened with links followed. Below it, openat with O_NOFOLLOW
  // makes a link in place of the archive folder or the file read as absent instead of being
  // followed.
  const Descriptor top(::open(archives.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.get() < 0) {
    if (absent(errno)) return std::nullopt;
    throw fs::filesystem_error("lecture des archives impossible", archives,
                               std::error_code(errno, std::generic_category()));
  }
  const Descriptor sub(
      ::openat(top.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (sub.get() < 0) {
    if (absent(errno)) return std::nullopt;
    throw fs::filesystem_error("lecture des archives impossible", archives / folder,
                               std::error_code(errno, std::generic_category()));
  }
  // O_NONBLOCK: a named pipe placed there must not hang the request.
  const Descriptor fd(
      ::openat(sub.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (absent(errno)) return std::nullopt;
    throw fs::filesystem_error("lecture des archives impossible", archives / folder / file,
                               std::error_code(errno, std::generic_category()));
  }
  struct stat info {};
  // fstat checks the very file that was opened, so a directory, a socket or a pipe gives nothing
  // before any read is attempted.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  std::array<char, 65536> buffer;
  // Reads in 64 KiB chunks until end of file. An interrupted read is retried, and any other error
  // throws with the full path.
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw fs::filesystem_error("lecture des archives impossible", archives / folder / file,
                                 std::error_code(errno, std::generic_category()));
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

// The slugs of the ".yaml" entries directly in an archive folder, sorted.
std::vector<std::string> archived_slugs(const fs::path& folder) {
  std::vector<std::string> slugs;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened gives no slugs at all.
  if (ec) return slugs;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().native();
    // The name must be longer than ".yaml", so a file named just ".yaml" yields no empty slug.
    // Sorting makes the result independent of directory order.
    if (name.size() <= kExtension.size() || !name.ends_with(kExtension)) continue;
    std::string slug = name.substr(0, name.size() - kExtension.size());
    if (is_valid_slug(slug)) slugs.push_back(std::move(slug));
  }
  std::sort(slugs.begin(), slugs.end());
  return slugs;
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  // symlink_status follows no link, so a dangling link counts as something. Any error other than
  // "not found" also counts, and deleted() then leaves that slug out.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A file "{slug}.yaml" or "{slug}-{n}.yaml" of the lessons folder holds exactly `bytes`: the
// lesson came back already, under its own name or beside a lesson that took it.
bool already_back(const fs::path& lessons_dir, const std::string& slug, const std::string& bytes) {
  // With slug "lecon", the files "lecon.yaml" and "lecon-2.yaml" are compared, while
  // "lecon-.yaml", "lecon-a.yaml" and "lecons.yaml" are skipped. Only regular files are read,
  // never links, and the whole bytes must match.
  std::error_code ec;
  fs::directory_iterator it(lessons_dir, ec);
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().native();
    if (!name.starts_with(slug) || !name.ends_with(kExtension)) continue;
    const std::string_view rest =
        std::string_view(name).substr(slug.size(), name.size() - slug.size() - kExtension.size());
    if (!rest.empty() && (rest.size() < 2 || rest[0] != '-' || !digits(rest.substr(1)))) continue;
    std::error_code status_error;
    if (entry.symlink_status(status_error).type() != fs::file_type::regular) continue;
    try {
      if (files::read_file(entry.path()) == bytes) return true;
    } catch (const std::system_error&) {
      // Unreadable: not the lesson this act holds.
    }
  }
  return false;
}

// The lesson that `bytes` hold, validated; throws UnreadableLesson or InvalidInput.
Lesson parse(const LessonStore& store, const std::string& bytes) {
  Lesson lesson = parse_lesson(bytes);
  store.validate(lesson);
  return lesson;
}

// A text member of a mapping that may be anything.
std::string mapping_text(const Lesson& mapping, const char* key) {
  // Gives "" for a non-mapping, a missing key or a value that is not text.
  if (!mapping.is_object()) return {};
  const auto value = mapping.find(key);
  return value != mapping.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// A text field of the general section of a document that may be anything.
std::string general_text(const Lesson& lesson, const char* key) {
  if (!lesson.is_object()) return {};
  const auto general = lesson.find("general");
  return general == lesson.end() ? std::string() : mapping_text(*general, key);
}

}  // namespace

// Stamps are fixed-width digits, so comparing the strings compares times. Equal stamps fall back
// to the whole name: "suppression-" beats "modification-" ('s' > 'm'), and "suppression-sequence-"
// beats "suppression-" ('s' > any digit).
bool is_newer(const ArchiveId& a, const ArchiveId& b) {
  if (a.stamp != b.stamp) return a.stamp > b.stamp;
  return a.id > b.id;
}

bool is_deletion(ArchiveKind kind) {
  return kind == ArchiveKind::deletion || kind == ArchiveKind::sequence_deletion;
}

std::string_view kind_name(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::modification:
      return "modification";
    case ArchiveKind::deletion:
      return "suppression";
    case ArchiveKind::sequence_deletion:
      return "suppression-sequence";
    case ArchiveKind::conflict:
      return "conflit";
  }
  // Reached only by a value outside the four named kinds.
  return "modification";
}

std::optional<ArchiveId> parse_archive_id(std::string_view name) {
  for (const Prefix& prefix : kPrefixes) {
    if (!name.starts_with(prefix.text)) continue;
    // The stamp is exactly 22 characters: digit groups of 8, 6 and 6 joined by '-'. It contains no
    // slash, so an accepted id can only name a folder directly in the archives.
    const std::string_view stamp = name.substr(prefix.text.size());
    // "YYYYMMDD-HHMMSS-ffffff"
    if (stamp.size() != 22 || stamp[8] != '-' || stamp[15] != '-') return std::nullopt;
    if (!digits(stamp.substr(0, 8)) || !digits(stamp.substr(9, 6)) || !digits(stamp.substr(16))) {
      return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(number(stamp.substr(0, 4))),
                                           std::chrono::month(number(stamp.substr(4, 2))),
                                           std::chrono::day(number(stamp.substr(6, 2)))};
    const int hour = number(stamp.substr(9, 2));
    const int minute = number(stamp.substr(11, 2));
    const int second = number(stamp.substr(13, 2));
    // date.ok() rejects a thirteenth month or a day past the month's end. A second of 60 is let
    // through for a leap second.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    ArchiveId id;
    id.id = std::string(name);
    id.kind = prefix.kind;
    id.stamp = std::string(stamp);
    id.local_time = std::string(stamp.substr(0, 4)) + "-" + std::string(stamp.substr(4, 2)) + "-" +
                    std::string(stamp.substr(6, 2)) + "T" + std::string(stamp.substr(9, 2)) + ":" +
                    std::string(stamp.substr(11, 2)) + ":" + std::string(stamp.substr(13, 2)) +
                    "." + std::string(stamp.substr(16));
    return id;
  }
  return std::nullopt;
}

History::History(const LessonStore& store, std::filesystem::path archives_dir)
    : store_(store), archives_dir_(std::move(archives_dir)) {}

std::vector<ArchivedVersion> History::versions(std::string_view slug) const {
  // The file name comes from the store, so it matches what the store writes. A folder whose file
  // vanished since it was indexed is skipped.
  const std::string file = store_.path_for(slug).filename().native();
  std::vector<ArchivedVersion> found;
  for (ArchiveId& folder : archives_holding(archives_dir_, slug)) {
    std::optional<std::string> bytes = read_archived(archives_dir_, folder.id, file);
    if (!bytes) continue;
    ArchivedVersion version;
    version.folder = std::move(folder);
    version.revision = crypto::sha256_hex(*bytes);
    try {
      // valid is set only when general_of accepts the bytes. Otherwise a bare parse without
      // validation still tries to recover the title.
      version.title = mapping_text(*store_.general_of(*bytes, version.revision), "title");
      version.valid = true;
    } catch (const InvalidInput&) {
      // Not YAML, or not a lesson: listed, shown invalid, with the title it has if it reads.
      try {
        version.title = general_text(parse_lesson(*bytes), "title");
      } catch (const InvalidInput&) {
      }
    }
    found.push_back(std::move(version));
  }
  std::sort(found.begin(), found.end(), [](const ArchivedVersion& a, const ArchivedVersion& b) {
    return is_newer(a.folder, b.folder);
  });
  // Every version older than the newest deletion belongs to an earlier lesson of the same slug.
  // For a newest-first list of a modification, a deletion and another modification, only the last
  // one is flagged.
  const auto deletion = std::find_if(found.begin(), found.end(), [](const ArchivedVersion& v) {
    return is_deletion(v.folder.kind);
  });
  if (deletion != found.end()) {
    for (auto older = deletion + 1; older != found.end(); ++older) older->earlier_lesson = true;
  }
  return found;
}

Lesson History::read_version(std::string_view slug, std::string_view id) const {
  const std::string file = store_.path_for(slug).filename().native();
  const std::optional<ArchiveId> folder = parse_archive_id(id);
  // An unparsable id, a missing folder and a missing file all give the same NotFound.
  if (!folder) throw NotFound(std::string(id));
  std::optional<std::string> bytes = read_archived(archives_dir_, folder->id, file);
  if (!bytes) throw NotFound(std::string(id));
  return parse(store_, *bytes);
}

std::pair<std::string, std::string> History::restore_version(
    std::string_view slug, std::string_view id,
    const std::optional<std::string>& expected_revision) const {
  const Lesson lesson = read_version(slug, id);
  return store_.save(lesson, std::string(slug), expected_revision, archives_dir_);
}

std::vector<DeletionAct> History::deleted() const {
  std::vector<DeletionAct> acts;
  // Keeps only the slugs with nothing at their lesson path now; an act with no lesson left is
  // dropped.
  for (ArchiveFolder& found : latest_deletions(archives_dir_)) {
    const ArchiveId& folder = found.id;
    DeletionAct act;
    for (const std::string& slug : found.slugs) {
      if (something_at(store_.path_for(slug))) continue;
      std::optional<std::string> bytes = read_archived(archives_dir_, folder.id, slug + ".yaml");
      if (!bytes) continue;
      DeletedLesson lesson;
      lesson.slug = slug;
      try {
        const std::shared_ptr<const Lesson> general =
            store_.general_of(*bytes, crypto::sha256_hex(*bytes));
        lesson.title = mapping_text(*general, "title");
        lesson.subject = mapping_text(*general, "subject");
        lesson.sequence = organization(GeneralSection::of_mapping(*general)).sequence;
        lesson.valid = true;
      } catch (const InvalidInput&) {
        // Not YAML, or not a lesson: shown as an invalid file below.
      }
      if (!lesson.valid) {
        // An invalid file is listed by its slug, under NO_SEQUENCE.
        lesson.title = slug + " (fichier invalide)";
        lesson.sequence = std::string(NO_SEQUENCE);
      }
      act.lessons.push_back(std::move(lesson));
    }
    if (act.lessons.empty()) continue;
    act.folder = folder;
    acts.push_back(std::move(act));
  }
  return acts;
}

std::size_t History::deleted_count() const {
  std::size_t count = 0;
  // Counts the same slugs as deleted() but opens no archived file.
  for (const ArchiveFolder& found : latest_deletions(archives_dir_)) {
    for (const std::string& slug : found.slugs) {
      if (!something_at(store_.path_for(slug))) ++count;
    }
  }
  return count;
}

std::vector<std::pair<std::string, std::string>> History::restore_deleted(
    std::string_view id) const {
  const std::optional<ArchiveId> folder = parse_archive_id(id);
  // Only a deletion folder that is a real directory, not a link, is accepted.
  if (!folder || !is_deletion(folder->kind)) throw NotFound(std::string(id));
  std::error_code ec;
  if (fs::symlink_status(archives_dir_ / folder->id, ec).type() != fs::file_type::directory) {
    throw NotFound(std::string(id));
  }
  std::vector<std::pair<std::string, std::string>> created;
  // The slugs are taken from the disk listing of this one folder. A slug whose newest archive is
  // another folder is skipped.
  for (const std::string& slug : archived_slugs(archives_dir_ / folder->id)) {
    // Changed or deleted again since: its newest version is elsewhere, and shown there.
    const std::optional<ArchiveId> latest = latest_archive(archives_dir_, slug);
    if (!latest || latest->id != folder->id) continue;
    std::optional<std::string> bytes = read_archived(archives_dir_, folder->id, slug + ".yaml");
    if (!bytes) continue;
    // Restored already (a second click, another window): no second copy.
    if (already_back(store_.lessons_dir(), slug, *bytes)) continue;
    const fs::path made = files::create_unique(store_.lessons_dir(), slug, kExtension, *bytes);
    const std::string name = made.filename().native();
    // Each pair holds the archived slug and the name of the created file without ".yaml".
    created.emplace_back(slug, name.substr(0, name.size() - kExtension.size()));
  }
  // Reached when every slug was skipped, for example on a second restore of the same act.
  if (created.empty()) throw InvalidInput(std::string(NOTHING_TO_RESTORE_MESSAGE));
  return created;
}

std::size_t remove_stale_temporary_files(const std::filesystem::path& lessons_dir,
                                         std::chrono::seconds age) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(lessons_dir, ec);
  if (ec) return 0;
  // With an age of 3600 s, a file last changed two hours ago is removed and one changed ten
  // minutes ago is kept. The comparison is done in whole seconds.
  const std::time_t limit = std::time(nullptr) - static_cast<std::time_t>(age.count());
  // increment(ec) makes an error end the loop instead of throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    // A name must be at least 6 characters long, start with '.' and end with ".tmp".
    if (name.size() <= 5 || name.front() != '.' || !name.ends_with(".tmp")) continue;
    std::error_code entry_error;
    if (it->symlink_status(entry_error).type() != fs::file_type::regular) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (info.st_mtim.tv_sec >= limit) continue;
    // Only removals that succeed are counted.
    if (fs::remove(it->path(), entry_error)) ++removed;
  }
  return removed;
}

}  // namespace velumo::lessons
