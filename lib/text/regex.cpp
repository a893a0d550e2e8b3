/*
 * Wraps an ICU regular expression compiled from UTF-8 and offers search, full match, first-match
 * groups and literal replacement over UTF-8 text. Each call converts its subject to a UTF-16
 * UnicodeString and borrows a matcher through a Lease. The lease takes an idle matcher from a
 * mutex-guarded pool, or makes one from the compiled pattern, and hands it back when the call
 * ends. After construction the pattern is only read, and each call searches with a matcher of its
 * own.
 */
#include <unicode/regex.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/text/text.h"
#include "lib/text/unicode_string.h"
#include "lib/threads/mutex.h"

namespace text {

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> pattern;

  // A matcher holds per-search state, so each call needs one of its own. Creating one costs
  // about as much as a short search, so idle matchers are kept for the next call.
  threads::Mutex mutex;
  std::vector<std::unique_ptr<icu::RegexMatcher>> idle GUARDED_BY(mutex);
  // Once this many matchers wait in the pool, a returning one is destroyed instead of kept.
  static constexpr std::size_t kMaxIdle = 8;

  // A matcher set on `subject`, handed back to the pool when the lease ends.
  class Lease {
   public:
    Lease(Impl& impl, const icu::UnicodeString& subject) : impl_(impl) {
      {
        const threads::MutexLock lock(impl_.mutex);
        // The lock covers only the pop; a new matcher is made outside it.
        if (!impl_.idle.empty()) {
          matcher_ = std::move(impl_.idle.back());
          impl_.idle.pop_back();
        }
      }
      if (!matcher_) {
        UErrorCode status = U_ZERO_ERROR;
        matcher_.reset(impl_.pattern->matcher(status));
        if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
      }
      // The subject must outlive the lease. Each caller declares its UnicodeString before the
      // Lease, so the string is destroyed after it.
      matcher_->reset(subject);
    }
    ~Lease() {
      // Drop the reference to the caller's subject before the matcher waits in the pool.
      static const icu::UnicodeString kNothing;
      matcher_->reset(kNothing);
      const threads::MutexLock lock(impl_.mutex);
      // When the pool is full the matcher stays in matcher_, and the unique_ptr destroys it.
      if (impl_.idle.size() < kMaxIdle) impl_.idle.push_back(std::move(matcher_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    icu::RegexMatcher* operator->() const { return matcher_.get(); }

   private:
    Impl& impl_;
    std::unique_ptr<icu::RegexMatcher> matcher_;
  };
};

namespace {

void check(UErrorCode status) {
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

std::string slice(const icu::UnicodeString& u, int32_t begin, int32_t end) {
  return detail::to_utf8(u.tempSubStringBetween(begin, end));
}

}  // namespace

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : impl_(new Impl) {
  // impl_ is a raw pointer and the destructor does not run for a constructor that throws, so a
  // failed conversion or compilation deletes it here.
  try {
    const icu::UnicodeString source = detail::to_unicode(pattern);
    uint32_t flags = 0;
    if (options.case_insensitive) flags |= UREGEX_CASE_INSENSITIVE;
    UParseError where;
    UErrorCode status = U_ZERO_ERROR;
    impl_->pattern.reset(icu::RegexPattern::compile(source, flags, where, status));
    // The message gives ICU's error name and the UTF-16 offset where parsing failed.
    if (U_FAILURE(status)) {
      throw std::invalid_argument("expression régulière invalide (" +
                                  std::string(u_errorName(status)) + ", position " +
                                  std::to_string(where.offset) + ") : " + std::string(pattern));
    }
  } catch (...) {
    delete impl_;
    throw;
  }
}

// The moved-from Regex keeps a null impl_, which its destructor deletes without effect.
Regex::Regex(Regex&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

Regex& Regex::operator=(Regex&& other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

Regex::~Regex() { delete impl_; }

bool Regex::search(std::string_view subject) const {
  const icu::UnicodeString u = detail::to_unicode(subject);
  Impl::Lease m(*impl_, u);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->find(status);
  check(status);
  return found;
}

bool Regex::full_match(std::string_view subject) const {
  const icu::UnicodeString u = detail::to_unicode(subject);
  Impl::Lease m(*impl_, u);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->matches(status);
  check(status);
  return found;
}

std::optional<std::vector<std::optional<std::string>>> Regex::first_match(
    std::string_view subject) const {
  const icu::UnicodeString u = detail::to_unicode(subject);
  Impl::Lease m(*impl_, u);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->find(status);
  check(status);
  if (!found) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  const int32_t count = m->groupCount();
  // Group 0 is the whole match, so there are groupCount()+1 entries.
  groups.reserve(count + 1);
  for (int32_t g = 0; g <= count; ++g) {
    const int32_t begin = m->start(g, status);
    const int32_t end = m->end(g, status);
    check(status);
    // A group that took no part in the match starts at -1 and becomes nullopt, unlike a group that
    // matched empty text.
    if (begin < 0) {
      groups.emplace_back(std::nullopt);
    } else {
      // Offsets are UTF-16 indices into u, so slicing happens on u and converts back to UTF-8.
      groups.emplace_back(slice(u, begin, end));
    }
  }
  return groups;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  // The replacement is appended as raw bytes, so it is checked here; to_unicode checks the
  // subject.
  if (!is_valid_utf8(replacement)) throw std::invalid_argument("texte UTF-8 invalide");
  const icu::UnicodeString u = detail::to_unicode(subject);
  Impl::Lease m(*impl_, u);
  std::string out;
  int32_t copied = 0;
  UErrorCode status = U_ZERO_ERROR;
  // Spliced by hand rather than through ICU's replaceAll, which would read "$1" and "\" in
  // the replacement as group references and escapes.
  while (m->find(status)) {
    const int32_t begin = m->start(status);
    const int32_t end = m->end(status);
    check(status);
    out += slice(u, copied, begin);
    out += replacement;
    // copied marks the end of the last match, so each stretch between matches is copied once:
    // "a-b-c" with "-" and "+" gives "a+b+c".
    copied = end;
  }
  // An error that stopped find is left in status and is raised here.
  check(status);
  out += slice(u, copied, u.length());
  return out;
}

}  // namespace text
