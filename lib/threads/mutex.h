// A mutex that clang's thread-safety analysis understands, and the annotations that tie data
// to it. A member marked GUARDED_BY(mutex_) may only be read or written while `mutex_` is
// held; a function marked REQUIRES(mutex_) may only be called with it held; a build with
// -Wthread-safety (the strict clang build of CI) refuses any code that breaks either rule.
// Under other compilers the annotations are empty and Mutex is a plain std::mutex.
//
//   class Counter {
//    public:
//     void add() {
//       const threads::MutexLock lock(mutex_);
//       ++count_;
//     }
//    private:
//     threads::Mutex mutex_;
//     int count_ GUARDED_BY(mutex_) = 0;
//   };
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VELUMO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELUMO_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks (Mutex).
#define CAPABILITY(x) VELUMO_THREAD_ANNOTATION(capability(x))
// An object that holds a lock from its construction to its destruction (MutexLock).
#define SCOPED_CAPABILITY VELUMO_THREAD_ANNOTATION(scoped_lockable)
// Data read or written only with the lock held.
#define GUARDED_BY(x) VELUMO_THREAD_ANNOTATION(guarded_by(x))
// Data pointed to, read or written only with the lock held.
#define PT_GUARDED_BY(x) VELUMO_THREAD_ANNOTATION(pt_guarded_by(x))
// A function called with the lock held, or without it (EXCLUDES: it takes it itself).
#define REQUIRES(...) VELUMO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VELUMO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes or gives back the lock.
#define ACQUIRE(...) VELUMO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELUMO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that the analysis skips (say why where it is used).
#define NO_THREAD_SAFETY_ANALYSIS VELUMO_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace threads {

// std::mutex under the analysis. Not recursive; not movable.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

  // Lets the lock go while waiting on `cv`, until `ready()` is true; holds it again on return
  // and whenever `ready` runs. A lambda that reads guarded data says so: [&]() REQUIRES(m) {…}.
  template <class Ready>
  void await(std::condition_variable& cv, Ready ready) REQUIRES(this) {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    cv.wait(lock, ready);
    lock.release();
  }

  // As await, giving up at `deadline`: the last value of `ready()`.
  template <class Clock, class Duration, class Ready>
  bool await_until(std::condition_variable& cv,
                   const std::chrono::time_point<Clock, Duration>& deadline, Ready ready)
      REQUIRES(this) {
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    const bool result = cv.wait_until(lock, deadline, ready);
    lock.release();
    return result;
  }

 private:
  std::mutex mutex_;
};

// Holds `mutex` for its own lifetime, as std::lock_guard does.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace threads
