/*
 * Keeps threads that each run a batch's lane body and then wait for the next batch. start() grows
 * the threads, stores the body, lane count and a new batch number, and wakes them. Each thread
 * whose index is below the lane count runs the body once, outside the lock, with its own kit. The
 * last one to finish wakes wait(), which clears the batch.
 */
#include "features/content/worker_pool.h"

#include <exception>
#include <utility>

#include "features/content/run.h"

namespace content {

WorkerPool::WorkerPool(size_t threads) : capacity_(threads) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool WorkerPool::grow_to(size_t threads) {
  try {
    while (threads_.size() < threads) {
      const size_t index = threads_.size();
      threads_.emplace_back([this, index] { serve(index); });
    }
    return true;
  } catch (const std::exception&) {  // no thread, or no memory for one
    return false;
  }
}

bool WorkerPool::start(size_t lanes, Lane lane) {
  {
    const std::lock_guard lock(mutex_);
    // grow_to runs with the mutex held, so new threads block in serve until the batch fields are
    // set.
    if (running_ || stopping_ || lanes == 0 || lanes > capacity_ || !grow_to(lanes)) return false;
    running_ = true;
    lane_ = std::move(lane);
    lanes_ = lanes;
    busy_ = lanes;
    failure_.clear();
    ++batch_;
  }
  wake_.notify_all();
  return true;
}

std::string WorkerPool::wait() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  running_ = false;
  lane_ = nullptr;
  return std::exchange(failure_, {});
}

void WorkerPool::serve(size_t index) {
  WorkerKit kit;
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (batch_ != seen && index < lanes_); });
    if (stopping_) return;
    seen = batch_;
    // lane_ is cleared only by wait() after busy_ reaches 0, so this reference stays valid while
    // the lane runs unlocked.
    const Lane& lane = lane_;
    lock.unlock();
    std::string failure;
    try {
      lane(index, kit);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    lock.lock();
    // Keeps the first non-empty description; an empty one changes nothing.
    if (failure_.empty()) failure_ = std::move(failure);
    if (--busy_ == 0) done_.notify_all();
  }
}

WorkerPool& process_pool() {
  // One lane more than the default workers, for the reporter on lane 0.
  static WorkerPool pool(default_workers() + 1);
  return pool;
}

}  // namespace content
