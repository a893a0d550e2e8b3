/*
 * Recognizes the files that sync clients leave beside lessons. is_sync_client_file matches a bare
 * file name against fixed names and the prefix and suffix shapes of the clients' own temporary and
 * hidden files. conflict_copy_name first rejects a stem that is already a valid slug. It then
 * tries an ordered list of regular expressions, built once and each tied to a client, and finally
 * splits the stem on its hyphens for OneDrive, using the caller's is_lesson to prefer an existing
 * lesson. sync_client_name turns the resulting client into display text.
 */
#include "app/lessons/sync_names.h"

#include <regex>
#include <string>
#include <vector>

#include "app/lessons/lesson.h"

namespace velumo::lessons {

namespace {

// Pairs one conflict-name shape with the client that produces it; a match counts only when capture
// group 1 is a valid slug.
struct Pattern {
  std::regex regex;  // group 1: the slug
  SyncClient client;
};

// The most specific first: a Nextcloud copy's "(conflicted copy …)" would also match Dropbox's.
const std::vector<Pattern>& patterns() {
  // Built once, on the first call. Order matters, since conflict_copy_name takes the first pattern
  // whose group 1 is a valid slug. The [1-9]\d* of the last two rejects counters with a leading
  // zero, such as " 0" or " 02".
  static const std::vector<Pattern> kPatterns = [] {
    const auto ecma = std::regex::ECMAScript | std::regex::optimize;
    std::vector<Pattern> list;
    list.push_back({std::regex(R"(^(.+)\.sync-conflict-\d{8}-\d{6}-[A-Za-z0-9]{7}$)", ecma),
                    SyncClient::syncthing});
    list.push_back(
        {std::regex(R"(^(.+) \(conflicted copy (?:.+ )?\d{4}-\d{2}-\d{2} \d{6}\)$)", ecma),
         SyncClient::nextcloud});
    list.push_back({std::regex(R"(^(.+)_conflict-\d{8}-\d{6}$)", ecma), SyncClient::nextcloud});
    list.push_back(
        {std::regex(R"(^(.+)_conflict_\d{8}_\d{6}_[A-Za-z0-9]{10}$)", ecma), SyncClient::kdrive});
    list.push_back(
        {std::regex(R"(^(.+?) \([^()]*(?:conflicted copy|copie en conflit)[^()]*\)$)", ecma),
         SyncClient::dropbox});
    list.push_back({std::regex(R"(^(.+) [1-9]\d*$)", ecma), SyncClient::icloud});
    list.push_back({std::regex(R"(^(.+) \([1-9]\d*\)$)", ecma), SyncClient::google_drive});
    return list;
  }();
  return kPatterns;
}

// The name must be strictly longer than prefix plus suffix, so at least one character lies between
// them and the two cannot overlap: ".icloud" alone is no iCloud placeholder.
bool has_prefix_and_suffix(std::string_view name, std::string_view prefix,
                           std::string_view suffix) {
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

bool is_hex(std::string_view s) {
  for (const char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::string_view sync_client_name(SyncClient client) {
  switch (client) {
    case SyncClient::syncthing:
      return "Syncthing";
    case SyncClient::nextcloud:
      return "Nextcloud";
    case SyncClient::dropbox:
      return "Dropbox";
    case SyncClient::kdrive:
      return "kDrive";
    case SyncClient::onedrive:
      return "OneDrive";
    case SyncClient::icloud:
      return "iCloud";
    case SyncClient::google_drive:
      return "Google Drive";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

bool is_sync_client_file(std::string_view name) {
  if (name == ".dropbox.cache" || name == ".kDrive-cache" || name == ".stfolder" ||
      name == ".stversions") {
    return true;
  }
  if (has_prefix_and_suffix(name, ".syncthing.", ".tmp")) return true;
  if (has_prefix_and_suffix(name, "~syncthing~", ".tmp")) return true;
  if (name.starts_with(".~lock.")) return true;
  if (name.ends_with(".partial")) return true;
  if (has_prefix_and_suffix(name, ".", ".icloud")) return true;
  // Nextcloud's part files: ".NAME.~" and eight hexadecimal digits.
  if (name.size() > 11 && name.front() == '.') {
    const std::string_view tail = name.substr(name.size() - 10);
    if (tail.starts_with(".~") && is_hex(tail.substr(2))) return true;
  }
  return false;
}

std::optional<ConflictCopyName> conflict_copy_name(
    std::string_view stem, const std::function<bool(std::string_view)>& is_lesson) {
  if (is_valid_slug(stem)) return std::nullopt;
  // std::smatch needs a std::string that outlives the match, hence the copy.
  const std::string name(stem);
  for (const Pattern& pattern : patterns()) {
    std::smatch match;
    if (!std::regex_match(name, match, pattern.regex)) continue;
    std::string slug = match[1].str();
    // An invalid group 1 moves on to the next pattern rather than rejecting the name.
    if (is_valid_slug(slug)) return ConflictCopyName{std::move(slug), pattern.client};
  }
  // OneDrive appends "-{computer name}" (and "-N"), which holds a character that no slug
  // holds. Every hyphen could end the slug: the longest existing lesson's wins.
  std::optional<std::string> longest_valid;
  // Scanning hyphens from the right yields candidate slugs from longest to shortest; at > 0 keeps
  // the candidate slug non-empty.
  for (std::size_t at = stem.rfind('-'); at != std::string_view::npos && at > 0;
       at = stem.rfind('-', at - 1)) {
    const std::string_view slug = stem.substr(0, at);
    const std::string_view rest = stem.substr(at + 1);
    // The part after the hyphen must be non-empty and not itself a valid slug, so it holds a
    // character that no slug holds.
    if (rest.empty() || is_valid_slug(rest) || !is_valid_slug(slug)) continue;
    if (is_lesson(slug)) return ConflictCopyName{std::string(slug), SyncClient::onedrive};
    // The first valid candidate seen is the longest one, kept in case no candidate is an existing
    // lesson.
    if (!longest_valid) longest_valid = std::string(slug);
  }
  if (longest_valid) return ConflictCopyName{std::move(*longest_valid), SyncClient::onedrive};
  return std::nullopt;
}

}  // namespace velumo::lessons
