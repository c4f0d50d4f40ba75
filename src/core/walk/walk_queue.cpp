#include "core/walk/walk_queue.h"

#include <algorithm>

namespace walk {

WalkQueue::WalkQueue(FolderItem first) { items_.push_back(std::move(first)); }

bool WalkQueue::pop(FolderItem& out) {
  std::unique_lock lock(mutex_);
  while (items_.empty()) {
    if (pending_.load(std::memory_order_acquire) == 0) return false;
    ++idle_;
    wake_.wait(lock);
    --idle_;
  }
  out = std::move(items_.front());
  items_.pop_front();
  return true;
}

void WalkQueue::push(std::vector<FolderItem>& items) {
  const size_t count = items.size();
  if (count == 0) return;
  pending_.fetch_add(count, std::memory_order_relaxed);
  size_t idle;
  {
    std::lock_guard lock(mutex_);
    for (FolderItem& item : items) items_.push_back(std::move(item));
    idle = idle_;
  }
  items.clear();
  // One wake-up per new item, for at most the workers that sleep.
  for (size_t i = 0; i < std::min(count, idle); ++i) wake_.notify_one();
}

void WalkQueue::finish_one() {
  if (pending_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last folder is done. Taking the mutex orders this after any worker's check of pending
  // in pop, so none of them can miss the wake-up and sleep forever.
  { std::lock_guard lock(mutex_); }
  wake_.notify_all();
}

}  // namespace walk
