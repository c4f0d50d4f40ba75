/*
 * Keeps one count of the bytes in use, guarded by a mutex. take waits on a condition variable
 * until the request fits, and each Share gives its bytes back when it is destroyed or overwritten
 * by a move, waking every waiter.
 */
#include "shell/body_budget.h"

#include <algorithm>
#include <utility>

namespace shell {

BodyBudget::BodyBudget(std::size_t total) : total_(total) {}

BodyBudget::Share::Share(Share&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}

BodyBudget::Share& BodyBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    if (budget_ != nullptr) budget_->give_back(bytes_);
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = other.bytes_;
  }
  return *this;
}

BodyBudget::Share::~Share() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
}

std::optional<BodyBudget::Share> BodyBudget::take(std::size_t bytes, std::stop_token stop) {
  // The request is clamped so that it still fits once everything is free: with a total of 10 MiB,
  // a 32 MiB body takes 10 MiB.
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  ++waiting_;
  // This returns false when stop is requested before the predicate holds; waiting_ counts the
  // callers inside this wait.
  const bool fits = freed_.wait(lock, stop, [&] { return total_ - in_use_ >= bytes; });
  --waiting_;
  if (!fits) return std::nullopt;
  in_use_ += bytes;
  return Share(this, bytes);
}

std::size_t BodyBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

std::size_t BodyBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void BodyBudget::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
  }
  // notify_all is used because any of the waiters, of whatever size, may fit now; it is sent after
  // the lock is released.
  freed_.notify_all();
}

}  // namespace shell
