/*
 * Share and Budget keep one ledger together: a Share changes in_use_ only through add() and
 * give_back(), both under the mutex. take() waits on room_, which give_back() signals, and looks
 * at its cancel flag between timed waits. process_budget() builds one Budget at its first call.
 */
#include "base/memory_budget.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/memory_limits.h"

namespace memory_budget {

namespace {
// How often a waiter looks at its cancel flag, which nothing signals.
constexpr std::chrono::milliseconds kCancelSlice{50};
}  // namespace

Share::Share(Share&& other) noexcept : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}

Share& Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    // Gives back this share's own bytes before taking over the other's count, so the budget never
    // counts both; the moved-from share keeps 0 bytes, so its destructor gives nothing back.
    shrink_to(0);
    budget_ = other.budget_;
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool Share::grow_to(uint64_t bytes) {
  if (bytes <= bytes_) return true;
  if (!budget_->add(bytes - bytes_)) return false;
  bytes_ = bytes;
  return true;
}

void Share::shrink_to(uint64_t bytes) {
  if (bytes >= bytes_) return;
  budget_->give_back(bytes_ - bytes);
  bytes_ = bytes;
}

std::optional<Share> Budget::take(uint64_t bytes, const std::atomic<bool>* cancel) {
  // total_ is const, so this check needs no lock; a request above the total could never fit and
  // would otherwise wait forever.
  if (bytes > total_) return std::nullopt;
  std::unique_lock lock(mutex_);
  ++waiting_;
  while (!add_locked(bytes)) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      --waiting_;
      return std::nullopt;
    }
    // Wakes on give_back()'s notify or after each slice, so a set cancel flag is seen within about
    // 50 ms.
    room_.wait_for(lock, kCancelSlice);
  }
  --waiting_;
  return Share(*this, bytes);
}

bool Budget::add(uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  return add_locked(bytes);
}

bool Budget::add_locked(uint64_t bytes) {
  if (in_use_ + bytes > total_) return false;
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
  return true;
}

void Budget::give_back(uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    in_use_ -= bytes;
  }
  room_.notify_all();
}

uint64_t Budget::in_use() const {
  const std::lock_guard lock(mutex_);
  return in_use_;
}

uint64_t Budget::peak() const {
  const std::lock_guard lock(mutex_);
  return peak_;
}

size_t Budget::waiting() const {
  const std::lock_guard lock(mutex_);
  return waiting_;
}

Budget& process_budget() {
  static Budget budget(budget_bytes(read_memory_limits()));
  return budget;
}

}  // namespace memory_budget
