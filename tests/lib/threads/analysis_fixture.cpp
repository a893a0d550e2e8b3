// Compiled by the analysis_* tests with clang's -Wthread-safety -Werror: as it stands it
// must compile; with one of the defines below, the analysis must refuse it.
#include "lib/threads/mutex.h"

class Account {
 public:
  void deposit(int amount) {
#ifndef WRITE_WITHOUT_LOCK
    const threads::MutexLock lock(mutex_);
#endif
    balance_ += amount;
  }

  int balance() {
    const threads::MutexLock lock(mutex_);
    return balance_after_fees();
  }

#ifdef CALL_WITHOUT_LOCK
  int peek() { return balance_after_fees(); }
#endif

 private:
  int balance_after_fees() REQUIRES(mutex_) { return balance_ - 1; }

  threads::Mutex mutex_;
  int balance_ GUARDED_BY(mutex_) = 0;
};

int main() {
  Account account;
  account.deposit(2);
  return account.balance() == 1 ? 0 : 1;
}
