#pragma once
// A small least-recently-used memo, safe for concurrent use. Values are handed out as
// shared pointers to const, so a value dropped from the memo lives on with its users.

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "lib/threads/mutex.h"

namespace velumo::calendar {

template <typename Key, typename Value>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  // The value of `key`, made by `make` when absent and then kept, dropping the least recently
  // used entry when full. A `make` that throws leaves the memo unchanged. `make` runs under
  // the memo's lock: keep it short and never let it use this memo.
  std::shared_ptr<const Value> get_or_make(
      const Key& key, const std::function<std::shared_ptr<const Value>()>& make) {
    const threads::MutexLock lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    std::shared_ptr<const Value> value = make();
    order_.emplace_front(key, value);
    index_[key] = order_.begin();
    if (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return value;
  }

  // Whether `key` is held, without touching its recency.
  bool contains(const Key& key) const {
    const threads::MutexLock lock(mutex_);
    return index_.contains(key);
  }

  std::size_t size() const {
    const threads::MutexLock lock(mutex_);
    return order_.size();
  }

 private:
  using Entry = std::pair<Key, std::shared_ptr<const Value>>;
  std::size_t capacity_;
  mutable threads::Mutex mutex_;
  std::list<Entry> order_ GUARDED_BY(mutex_);  // most recently used first
  std::map<Key, typename std::list<Entry>::iterator> index_ GUARDED_BY(mutex_);
};

}  // namespace velumo::calendar
