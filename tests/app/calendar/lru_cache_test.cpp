/*
 * Checks LruCache::get_or_make: the maker runs only on a miss, a hit makes its key the most
 * recent, and once capacity is exceeded the least recently used key is dropped. A maker that
 * throws leaves nothing cached, so the next call for that key tries again.
 */
#include "app/calendar/lru_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velumo::calendar {
namespace {

TEST(LruCacheTest, DropsTheLeastRecentlyUsed) {
  LruCache<int, std::string> cache(2);
  int made = 0;
  // Each factory counts its runs in made. After the "ignored" hit, made stays 2.
  auto maker = [&made](std::string v) {
    return [&made, v] {
      ++made;
      return std::make_shared<const std::string>(v);
    };
  };
  EXPECT_EQ(*cache.get_or_make(1, maker("one")), "one");
  EXPECT_EQ(*cache.get_or_make(2, maker("two")), "two");
  EXPECT_EQ(*cache.get_or_make(1, maker("ignored")), "one");  // 1 is now the most recent
  EXPECT_EQ(made, 2);
  auto three = cache.get_or_make(3, maker("three"));  // drops 2
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(cache.contains(1));
  EXPECT_FALSE(cache.contains(2));
  EXPECT_TRUE(cache.contains(3));
  EXPECT_EQ(*cache.get_or_make(2, maker("two again")), "two again");  // drops 1
  EXPECT_FALSE(cache.contains(1));
  EXPECT_EQ(made, 4);
}

TEST(LruCacheTest, FailedMakingIsNotRemembered) {
  LruCache<int, int> cache(2);
  EXPECT_THROW(
      cache.get_or_make(1, []() -> std::shared_ptr<const int> { throw std::runtime_error("no"); }),
      std::runtime_error);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(*cache.get_or_make(1, [] { return std::make_shared<const int>(7); }), 7);
}

}  // namespace
}  // namespace velumo::calendar
