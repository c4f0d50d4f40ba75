// A value behind a mutex of its own, reachable only through a guard that holds the mutex.
//
// Every field of the application state but the two counters is one of these. lock() blocks
// until the mutex is free and returns the guard; lock_shared(), for a reader, blocks only while
// a guard of lock() holds it, and gives read access alone, so that several readers hold it at
// once: readers that take long (a cache save making a file's bytes, a monitor copying what its
// state is built from) beside short ones (a folder listing), so that neither waits for the
// other. A guard releases the mutex when it goes out of scope or at unlock(), whichever comes
// first. Each guard takes and releases its lock under the lock-order check of lock_order.h.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "base/lock_order.h"

namespace state {

template <typename T>
class Guarded {
 public:
  explicit Guarded(LockRank rank) : rank_(rank) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Holds the mutex with `Lock` (alone or shared), giving `Value` (T, or const T for readers).
  template <typename Lock, typename Value>
  class BasicGuard {
   public:
    BasicGuard(const BasicGuard&) = delete;
    BasicGuard& operator=(const BasicGuard&) = delete;
    ~BasicGuard() { unlock(); }

    Value& operator*() const { return owner_.value_; }
    Value* operator->() const { return &owner_.value_; }

    // Releases the lock before the guard's end; the guard must not be used afterwards. Once
    // the mutex is free the owner may be gone, so nothing of it is read after the unlock.
    void unlock() {
      if (!lock_.owns_lock()) return;
      lock_.unlock();
      lock_order::unlocked(rank_);
    }

   private:
    friend class Guarded;
    explicit BasicGuard(Guarded& owner) : owner_(owner), rank_(owner.rank_), lock_(owner.mutex_, std::defer_lock) {
      lock_order::will_lock(rank_);
      lock_.lock();
    }

    Guarded& owner_;
    const LockRank rank_;
    Lock lock_;
  };

  using Guard = BasicGuard<std::unique_lock<std::shared_mutex>, T>;
  using SharedGuard = BasicGuard<std::shared_lock<std::shared_mutex>, const T>;

  [[nodiscard]] Guard lock() { return Guard(*this); }
  [[nodiscard]] SharedGuard lock_shared() { return SharedGuard(*this); }

 private:
  const LockRank rank_;
  std::shared_mutex mutex_;
  T value_{};
};

}  // namespace state
