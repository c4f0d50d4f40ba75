// A value behind a mutex of its own, reachable only through a guard that holds the mutex.
//
// Every field of the application state but the two counters is one of these. lock() blocks
// until the mutex is free and returns the guard (lock_shared(), for a reader, only until no
// other guard but readers' holds it); the guard releases the mutex when it goes out
// of scope or at unlock(), whichever comes first. Each guard takes and releases its lock under
// the lock-order check of lock_order.h.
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

  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    T& operator*() const { return owner_.value_; }
    T* operator->() const { return &owner_.value_; }

    // Releases the lock before the guard's end; the guard must not be used afterwards. Once
    // the mutex is free the owner may be gone, so nothing of it is read after the unlock.
    void unlock() {
      if (!lock_.owns_lock()) return;
      lock_.unlock();
      lock_order::unlocked(rank_);
    }

   private:
    friend class Guarded;
    explicit Guard(Guarded& owner) : owner_(owner), rank_(owner.rank_), lock_(owner.mutex_, std::defer_lock) {
      lock_order::will_lock(rank_);
      lock_.lock();
    }

    Guarded& owner_;
    const LockRank rank_;
    std::unique_lock<std::shared_mutex> lock_;
  };

  // A guard that only reads: several may hold the lock at once, while no Guard does. For
  // readers that take long (a cache save making a file's bytes, a monitor copying what its
  // state is built from) beside short ones (a folder listing), so that one never waits for
  // another.
  class SharedGuard {
   public:
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;
    ~SharedGuard() { unlock(); }

    const T& operator*() const { return owner_.value_; }
    const T* operator->() const { return &owner_.value_; }

    // As Guard::unlock.
    void unlock() {
      if (!lock_.owns_lock()) return;
      lock_.unlock();
      lock_order::unlocked(rank_);
    }

   private:
    friend class Guarded;
    explicit SharedGuard(Guarded& owner)
        : owner_(owner), rank_(owner.rank_), lock_(owner.mutex_, std::defer_lock) {
      lock_order::will_lock(rank_);
      lock_.lock();
    }

    Guarded& owner_;
    const LockRank rank_;
    std::shared_lock<std::shared_mutex> lock_;
  };

  [[nodiscard]] Guard lock() { return Guard(*this); }
  [[nodiscard]] SharedGuard lock_shared() { return SharedGuard(*this); }

 private:
  const LockRank rank_;
  std::shared_mutex mutex_;
  T value_{};
};

}  // namespace state
