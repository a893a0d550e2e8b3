// Reading, validating, serialising and listing the lesson files of one folder.

#include "app/lessons/lesson_store.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <list>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <variant>

#include "app/common/errors.h"
#include "app/lessons/fields.h"
#include "lib/crypto/crypto.h"
#include "lib/files/files.h"
#include "lib/text/normalize.h"
#include "lib/text/text.h"
#include "lib/threads/mutex.h"
#include "lib/yaml/yaml.h"

namespace velumo::lessons {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".yaml";

// A listing spreads over at most this many threads, each with at least this many files.
constexpr std::size_t kMaxListThreads = 8;
constexpr std::size_t kFilesPerListThread = 32;

std::string read_schema_bytes(const fs::path& schema_path) {
  try {
    return files::read_file(schema_path);
  } catch (const std::system_error& e) {
    throw std::runtime_error("lesson schema unreadable: " + schema_path.string() + ": " + e.what());
  }
}

jsonschema::Json parse_schema(const std::string& bytes, const fs::path& schema_path) {
  try {
    return jsonschema::Json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("lesson schema is not JSON: " + schema_path.string() + ": " +
                             e.what());
  }
}

std::string field_name(const std::vector<jsonschema::PathElement>& path) {
  if (path.empty()) return "document";
  std::string name;
  for (const auto& element : path) {
    if (!name.empty()) name += '.';
    if (const auto* key = std::get_if<std::string>(&element)) {
      name += *key;
    } else {
      name += std::to_string(std::get<std::size_t>(element));
    }
  }
  return name;
}

// Paths compare element by element, a prefix first. Keys compare by code point, which for
// UTF-8 is the order of unsigned bytes that std::string uses; positions by value.
bool path_less(const std::vector<jsonschema::PathElement>& a,
               const std::vector<jsonschema::PathElement>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

LessonSummary invalid_row(std::string_view slug) {
  LessonSummary row;
  // File names on Linux are bytes; rows must stay printable and sortable, so a byte that is
  // not part of well-formed UTF-8 shows as U+FFFD.
  row.slug = text::with_replacement_characters(slug);
  row.title = row.slug + " (fichier invalide)";
  row.sequence = NO_SEQUENCE;
  row.valid = false;
  return row;
}

LessonSummary valid_row(std::string_view slug, std::shared_ptr<const Lesson> parsed) {
  const GeneralSection general = GeneralSection::of_mapping(*parsed);
  LessonSummary row;
  row.general = std::move(parsed);
  row.slug = slug;
  const std::string_view title = general.title.text();
  row.title = title.empty() ? std::string(slug) : std::string(title);
  Organization organized = organization(general);
  row.sequence = std::move(organized.sequence);
  row.lesson_number = std::move(organized.lesson_number);
  const std::string_view subject = general.subject.text();
  row.subject = subject.empty() ? std::string(DEFAULT_SUBJECT) : std::string(subject);
  row.subdomain = subdomain(general);
  return row;
}

}  // namespace

namespace {

// What an allocation of `n` bytes takes from the C library's heap: an 8-byte header, rounded
// up to 16 bytes, 32 at least (glibc on 64-bit machines).
constexpr std::size_t heap_bytes(std::size_t n) {
  return std::max<std::size_t>(32, (n + 8 + 15) & ~std::size_t{15});
}

// The heap that a text takes beyond its own object: none while it is short enough to be kept
// inside it.
std::size_t text_heap_bytes(const std::string& text) {
  return text.capacity() > 15 ? heap_bytes(text.capacity() + 1) : 0;
}

// The heap that a value's content takes, its own object (inside its parent) apart.
std::size_t held_bytes(const Lesson& value) {
  std::size_t total = 0;
  if (value.is_string()) {
    total += heap_bytes(sizeof(Lesson::string_t)) +
             text_heap_bytes(value.get_ref<const Lesson::string_t&>());
  } else if (value.is_object()) {
    const auto& members = value.get_ref<const Lesson::object_t&>();
    total += heap_bytes(sizeof(Lesson::object_t));
    if (members.capacity() > 0) {
      total += heap_bytes(members.capacity() * sizeof(Lesson::object_t::value_type));
    }
    for (const auto& [key, member] : members) total += text_heap_bytes(key) + held_bytes(member);
  } else if (value.is_array()) {
    const auto& elements = value.get_ref<const Lesson::array_t&>();
    total += heap_bytes(sizeof(Lesson::array_t));
    if (elements.capacity() > 0) total += heap_bytes(elements.capacity() * sizeof(Lesson));
    for (const Lesson& element : elements) total += held_bytes(element);
  }
  return total;
}

// Outcomes by (schema digest, content digest), least recently used last. A content that
// several requests meet at once is parsed by the first of them; the others wait for it, so
// that a large file is never parsed many times over in parallel.
class ParseMemo {
 public:
  struct Outcome {
    std::shared_ptr<const Lesson> general;            // null when parsing failed
    std::exception_ptr error;                         // an InvalidInput (UnreadableLesson included)
    std::shared_ptr<const LessonDerivative> derived;  // the entries of a derivation
  };
  using Parse = std::function<Outcome()>;

  static ParseMemo& shared() {
    static ParseMemo memo;
    return memo;
  }

  Outcome find_or_parse(const std::string& key, const Parse& parse) EXCLUDES(mutex_) {
    std::promise<Outcome> promise;
    {
      std::shared_future<Outcome> pending;
      {
        const threads::MutexLock lock(mutex_);
        if (const auto it = entries_.find(key); it != entries_.end()) {
          recent_.splice(recent_.begin(), recent_, it->second.place);
          return it->second.outcome;
        }
        if (const auto it = pending_.find(key); it != pending_.end()) {
          pending = it->second;
        } else {
          pending_.emplace(key, promise.get_future().share());
          ++parses_;
        }
      }
      if (pending.valid()) return pending.get();
    }

    Outcome outcome;
    try {
      outcome = parse();
    } catch (...) {
      // Not an outcome of the bytes (memory, say): nothing kept, the waiters get it too.
      {
        const threads::MutexLock lock(mutex_);
        pending_.erase(key);
      }
      promise.set_exception(std::current_exception());
      throw;
    }
    {
      const threads::MutexLock lock(mutex_);
      pending_.erase(key);
      keep(key, outcome);
    }
    promise.set_value(outcome);
    return outcome;
  }

  ParseMemoStats stats() const EXCLUDES(mutex_) {
    const threads::MutexLock lock(mutex_);
    return {entries_.size(), bytes_, bound_, parses_};
  }

  void set_bound(std::size_t bound) EXCLUDES(mutex_) {
    const threads::MutexLock lock(mutex_);
    bound_ = bound;
    trim();
  }

 private:
  struct Entry {
    Outcome outcome;
    std::size_t cost;
    std::list<const std::string*>::iterator place;
  };

  // An entry's cost is the heap that it takes: its node in the
  // table (the key's text included), its place in the recency list, a bucket, and the
  // outcome: the shared general section, or the exception with its message.
  void keep(const std::string& key, const Outcome& outcome) REQUIRES(mutex_) {
    std::size_t cost = heap_bytes(sizeof(void*) + sizeof(std::pair<const std::string, Entry>) +
                                  sizeof(std::size_t)) +
                       text_heap_bytes(key) +
                       heap_bytes(2 * sizeof(void*) + sizeof(const std::string*)) + sizeof(void*);
    if (outcome.general) {
      cost += heap_bytes(sizeof(Lesson) + 2 * sizeof(int) + sizeof(void*)) +
              held_bytes(*outcome.general);
    }
    if (outcome.derived) {
      cost += heap_bytes(2 * sizeof(int) + sizeof(void*)) + outcome.derived->heap_bytes();
    }
    if (outcome.error) {
      try {
        std::rethrow_exception(outcome.error);
      } catch (const std::exception& e) {
        // The exception's own block (the runtime's header included) and its message.
        cost += heap_bytes(kExceptionHeader + sizeof(InvalidInput)) +
                heap_bytes(std::string_view(e.what()).size() + 1 + 3 * sizeof(std::size_t));
      }
    }
    if (cost > bound_) return;
    const auto [entry, created] = entries_.emplace(key, Entry{outcome, cost, {}});
    if (!created) return;
    recent_.push_front(&entry->first);
    entry->second.place = recent_.begin();
    bytes_ += cost;
    trim();
  }

  void trim() REQUIRES(mutex_) {
    while (bytes_ > bound_ && !recent_.empty()) {
      const auto it = entries_.find(*recent_.back());
      recent_.pop_back();
      bytes_ -= it->second.cost;
      entries_.erase(it);
    }
  }

  // What the C++ runtime allocates before a thrown object (its reference count, type and
  // unwinding record).
  static constexpr std::size_t kExceptionHeader = 128;

  mutable threads::Mutex mutex_;
  std::unordered_map<std::string, Entry> entries_ GUARDED_BY(mutex_);
  // The table's keys, most recently used first.
  std::list<const std::string*> recent_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, std::shared_future<Outcome>> pending_ GUARDED_BY(mutex_);
  std::size_t bytes_ GUARDED_BY(mutex_) = 0;
  std::size_t bound_ GUARDED_BY(mutex_) = 32u * 1024 * 1024;
  std::size_t parses_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

Lesson parse_lesson(std::string_view bytes) {
  try {
    return yaml::load(bytes);
  } catch (const yaml::SyntaxError& e) {
    throw UnreadableLesson(e.what());
  }
}

ParseMemoStats parse_memo_stats() { return ParseMemo::shared().stats(); }

void set_parse_memo_bound(std::size_t bytes) { ParseMemo::shared().set_bound(bytes); }

LessonStore::LessonStore(std::filesystem::path lessons_dir,
                         const std::filesystem::path& schema_path)
    : LessonStore(std::move(lessons_dir), schema_path, read_schema_bytes(schema_path)) {}

LessonStore::LessonStore(std::filesystem::path lessons_dir,
                         const std::filesystem::path& schema_path, const std::string& schema_bytes)
    : lessons_dir_(std::move(lessons_dir)),
      schema_digest_(crypto::sha256_hex(schema_bytes)),
      schema_(parse_schema(schema_bytes, schema_path)) {}

namespace {

// The composed form of a file name; a name that is not UTF-8 is kept as it is.
std::string composed(std::string name) {
  if (!text::is_valid_utf8(name)) return name;
  return text::to_nfc(name);
}

}  // namespace

std::filesystem::path LessonStore::path_for(std::string_view slug) const {
  if (!is_valid_slug(slug)) throw InvalidInput(std::string(INVALID_SLUG_MESSAGE));
  std::string name;
  name.reserve(slug.size() + kExtension.size());
  name.append(slug).append(kExtension);
  fs::path path = lessons_dir_ / name;
  // Only a name with a letter beyond ASCII can have another form; the folder is read only
  // when the composed name is missing.
  const bool ascii = std::all_of(slug.begin(), slug.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::error_code ec;
  if (ascii || fs::symlink_status(path, ec).type() != fs::file_type::not_found) return path;
  fs::directory_iterator it(lessons_dir_, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string other = it->path().filename().native();
    if (other != name && other.size() >= name.size() && composed(other) == name) {
      return it->path();
    }
  }
  return path;
}

Lesson LessonStore::load(std::string_view slug) const { return read(slug).first; }

std::string LessonStore::read_bytes(std::string_view slug, const fs::path& path) const {
  try {
    return files::read_file(path);
  } catch (const std::system_error&) {
    std::error_code ec;
    if (!fs::exists(path, ec) && !ec) throw NotFound(std::string(slug));
    throw;
  }
}

std::optional<std::string> LessonStore::revision(std::string_view slug) const {
  const fs::path path = path_for(slug);
  try {
    return crypto::sha256_hex(read_bytes(slug, path));
  } catch (const NotFound&) {
    return std::nullopt;
  }
}

std::pair<Lesson, std::string> LessonStore::read(std::string_view slug) const {
  const fs::path path = path_for(slug);
  const std::string bytes = read_bytes(slug, path);
  Lesson lesson = parse_lesson(bytes);
  validate(lesson);
  return {std::move(lesson), crypto::sha256_hex(bytes)};
}

std::shared_ptr<const Lesson> LessonStore::parsed_general(const std::string& bytes,
                                                          const std::string& revision) const {
  const ParseMemo::Outcome outcome =
      ParseMemo::shared().find_or_parse(schema_digest_ + revision, [&] {
        ParseMemo::Outcome parsed;
        try {
          Lesson lesson = parse_lesson(bytes);
          validate(lesson);
          parsed.general = std::make_shared<const Lesson>(std::move(lesson.at("general")));
        } catch (const InvalidInput&) {
          parsed.error = std::current_exception();
        }
        return parsed;
      });
  if (outcome.error) std::rethrow_exception(outcome.error);
  return outcome.general;
}

std::shared_ptr<const LessonDerivative> LessonStore::derived(const std::string& bytes,
                                                             const std::string& revision,
                                                             const Derivation& derivation) const {
  const ParseMemo::Outcome outcome =
      ParseMemo::shared().find_or_parse(schema_digest_ + revision + '/' + derivation.kind, [&] {
        ParseMemo::Outcome parsed;
        try {
          Lesson lesson = parse_lesson(bytes);
          validate(lesson);
          parsed.derived = derivation.derive(lesson);
        } catch (const InvalidInput&) {
          parsed.error = std::current_exception();
        }
        return parsed;
      });
  return outcome.derived;
}

Lesson LessonStore::read_general(std::string_view slug) const {
  const std::string bytes = read_bytes(slug, path_for(slug));
  return *parsed_general(bytes, crypto::sha256_hex(bytes));
}

void LessonStore::validate(const Lesson& document) const {
  std::vector<UnfaithfulValue> unfaithful = unfaithful_values(document);
  // Most documents are valid: the quick verdict first, every error only for the others.
  if (unfaithful.empty() && schema_.is_valid(document)) return;
  std::vector<jsonschema::Error> errors = schema_.validate(document);
  for (UnfaithfulValue& value : unfaithful) {
    errors.push_back({std::move(value.path), std::move(value.message)});
  }
  if (errors.empty()) return;
  std::stable_sort(errors.begin(), errors.end(),
                   [](const jsonschema::Error& a, const jsonschema::Error& b) {
                     return path_less(a.instance_path, b.instance_path);
                   });
  std::string message;
  for (const jsonschema::Error& error : errors) {
    if (!message.empty()) message += '\n';
    message += field_name(error.instance_path);
    message += ": ";
    message += error.message;
  }
  throw InvalidInput(message);
}

std::string LessonStore::dump(const Lesson& lesson) { return yaml::dump(lesson); }

std::vector<LessonSummary> LessonStore::list(const Derivation* derivation) const {
  return listing(derivation).rows;
}

Listing LessonStore::listing(const Derivation* derivation) const {
  struct Entry {
    std::string name;  // as on disk
    std::string slug;  // composed
  };
  std::vector<Entry> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(lessons_dir_, ec);
    if (ec) return {};
    for (const fs::directory_iterator end; it != end;) {
      std::string name = it->path().filename().native();
      if (name.ends_with(kExtension) && !is_sync_client_file(name)) {
        std::string slug = name.substr(0, name.size() - kExtension.size());
        if (!is_valid_slug(slug)) slug = composed(std::move(slug));
        entries.push_back({std::move(name), std::move(slug)});
      }
      it.increment(ec);
      if (ec) return {};
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  // Conflict copies are told by their names alone: only the names of valid slugs are lessons
  // they can belong to, and a valid slug is never a copy's name.
  Listing listing;
  std::vector<std::string> names;
  std::vector<std::string> slugs;
  {
    std::vector<std::string_view> lesson_slugs;
    for (const Entry& entry : entries) {
      if (is_valid_slug(entry.slug)) lesson_slugs.push_back(entry.slug);
    }
    std::sort(lesson_slugs.begin(), lesson_slugs.end());
    const auto is_lesson = [&lesson_slugs](std::string_view slug) {
      return std::binary_search(lesson_slugs.begin(), lesson_slugs.end(), slug);
    };
    for (Entry& entry : entries) {
      if (!is_valid_slug(entry.slug)) {
        if (auto copy = conflict_copy_name(entry.slug, is_lesson)) {
          listing.copies.push_back({entry.slug + std::string(kExtension), std::move(copy->slug),
                                    copy->client, lessons_dir_ / entry.name});
          continue;
        }
      }
      names.push_back(std::move(entry.name));
      slugs.push_back(std::move(entry.slug));
    }
  }

  // Parsing dominates a listing; files are independent, so several threads share the work.
  std::vector<LessonSummary> rows(names.size());
  std::atomic<std::size_t> next = 0;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
      const std::string& slug = slugs[i];
      try {
        if (!is_valid_slug(slug)) throw InvalidInput(std::string(INVALID_SLUG_MESSAGE));
        const std::string bytes = read_bytes(slug, lessons_dir_ / names[i]);
        std::string revision = crypto::sha256_hex(bytes);
        rows[i] = valid_row(slug, parsed_general(bytes, revision));
        if (derivation) {
          try {
            rows[i].derived = derived(bytes, revision, *derivation);
          } catch (...) {
            // The row stays listed; only what it derives is missing.
          }
        }
        rows[i].revision = std::move(revision);
      } catch (...) {
        // Whatever keeps this one file from reading as a lesson, the others still list.
        rows[i] = invalid_row(slug);
      }
    }
  };
  {
    const std::size_t helpers = std::min<std::size_t>(
        {std::thread::hardware_concurrency(), kMaxListThreads, names.size() / kFilesPerListThread});
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < helpers; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the others and this one finish the work
      }
    }
    work();
  }

  struct SortKey {
    std::string sequence;
    NumberKey number;
    std::string title;
  };
  std::vector<SortKey> keys;
  keys.reserve(rows.size());
  for (const LessonSummary& row : rows) {
    keys.push_back(
        {fold_or_keep(row.sequence), number_key(row.lesson_number), fold_or_keep(row.title)});
  }
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
    const SortKey& x = keys[a];
    const SortKey& y = keys[b];
    if (x.sequence != y.sequence) return x.sequence < y.sequence;
    if (x.number != y.number) return x.number < y.number;
    return x.title < y.title;
  });
  std::sort(listing.copies.begin(), listing.copies.end(),
            [](const ConflictCopy& a, const ConflictCopy& b) { return a.file < b.file; });
  std::vector<std::string_view> copied;
  for (const ConflictCopy& copy : listing.copies) copied.push_back(copy.slug);
  std::sort(copied.begin(), copied.end());
  listing.rows.reserve(rows.size());
  for (std::size_t i : order) {
    rows[i].conflict = std::binary_search(copied.begin(), copied.end(), rows[i].slug);
    listing.rows.push_back(std::move(rows[i]));
  }
  return listing;
}

}  // namespace velumo::lessons
