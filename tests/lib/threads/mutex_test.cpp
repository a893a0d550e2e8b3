// The annotated mutex: waits that wake on their condition, waits that give up at a deadline,
// and a lock that many threads share without losing an update.

#include "lib/threads/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class Counter {
 public:
  void add() {
    const threads::MutexLock lock(mutex_);
    ++count_;
    changed_.notify_all();
  }

  // Waits until the count reaches `target`; false if `deadline` comes first.
  bool wait_for_count(int target, std::chrono::steady_clock::time_point deadline) {
    const threads::MutexLock lock(mutex_);
    return mutex_.await_until(changed_, deadline,
                              [&]() REQUIRES(mutex_) { return count_ >= target; });
  }

  void wait_for_count(int target) {
    const threads::MutexLock lock(mutex_);
    mutex_.await(changed_, [&]() REQUIRES(mutex_) { return count_ >= target; });
  }

  int count() {
    const threads::MutexLock lock(mutex_);
    return count_;
  }

 private:
  threads::Mutex mutex_;
  std::condition_variable changed_;
  int count_ GUARDED_BY(mutex_) = 0;
};

TEST(MutexTest, ThreadsSharingTheLockLoseNoUpdate) {
  Counter counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < 10000; ++i) counter.add();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.count(), 40000);
}

TEST(MutexTest, AwaitWakesWhenAnotherThreadMeetsTheCondition) {
  Counter counter;
  std::thread adder([&counter] {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(5ms);
      counter.add();
    }
  });
  counter.wait_for_count(3);
  EXPECT_EQ(counter.count(), 3);
  adder.join();
}

TEST(MutexTest, AwaitUntilGivesUpAtTheDeadlineAndTheLockIsFreeAfterwards) {
  Counter counter;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(counter.wait_for_count(1, start + 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  counter.add();  // would never return if the wait had kept the lock
  EXPECT_TRUE(counter.wait_for_count(1, std::chrono::steady_clock::now() + 10s));
}

}  // namespace
