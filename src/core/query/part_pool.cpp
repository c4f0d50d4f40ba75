#include "core/query/part_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace query {

namespace {

using Part = std::function<void(size_t)>;

class PartPool {
 public:
  PartPool() {
    for (size_t i = 1; i < kMaxJobThreads; ++i) helpers_.emplace_back([this] { help(); });
  }

  ~PartPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
  }

  // Runs the job with up to `helpers` helpers and returns true, or returns false at once when
  // the pool is busy with another job.
  bool try_run(size_t count, size_t helpers, const Part& part) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    start(count, helpers, part);
    run_part(part, count, 0);
    claim_parts(part, count);
    const std::exception_ptr error = finish();
    busy_.store(false, std::memory_order_release);
    if (error) std::rethrow_exception(error);
    return true;
  }

 private:
  void start(size_t count, size_t helpers, const Part& part) {
    {
      std::lock_guard lock(mutex_);
      part_ = &part;
      count_ = count;
      seats_ = helpers;
      next_ = 1;  // part 0 is the caller's
      ++generation_;
    }
    if (helpers >= helpers_.size()) {
      wake_.notify_all();
    } else {
      for (size_t i = 0; i < helpers; ++i) wake_.notify_one();
    }
  }

  // Once the caller has run out of parts, waits for the helpers still inside the job; every
  // part they claimed has then returned.
  std::exception_ptr finish() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return joined_ == 0; });
    // A helper that wakes only now finds no seat.
    part_ = nullptr;
    seats_ = 0;
    return std::exchange(error_, nullptr);
  }

  void claim_parts(const Part& part, size_t count) {
    for (size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) run_part(part, count, i);
  }

  // Keeps the first exception for the caller and lets no thread claim another part.
  void run_part(const Part& part, size_t count, size_t i) {
    try {
      part(i);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
      next_.store(count);
    }
  }

  void help() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (seats_ == 0) continue;
      --seats_;
      ++joined_;
      const Part& part = *part_;
      const size_t count = count_;
      lock.unlock();
      claim_parts(part, count);
      lock.lock();
      --joined_;
      finished_.notify_one();
    }
  }

  std::atomic<bool> busy_{false};  // a job is running; set by the caller that owns it
  std::mutex mutex_;               // guards the job's description, seats_, joined_ and error_
  std::condition_variable wake_, finished_;
  uint64_t generation_ = 0;
  const Part* part_ = nullptr;
  size_t count_ = 0;
  size_t seats_ = 0;   // helpers that may still join the current job
  size_t joined_ = 0;  // helpers inside the current job; the job may not end while any is
  std::atomic<size_t> next_{0};
  std::exception_ptr error_;  // the first exception a part of the current job threw
  bool stopping_ = false;
  std::vector<std::jthread> helpers_;  // last member: joined before the rest is destroyed
};

}  // namespace

void run_parts(size_t count, size_t threads, const Part& part) {
  threads = std::clamp<size_t>(std::min(threads, count), 1, kMaxJobThreads);
  if (threads > 1) {
    // Never destroyed: a search may still be running on another thread while the process exits.
    static PartPool& pool = *new PartPool;
    if (pool.try_run(count, threads - 1, part)) return;
  }
  for (size_t i = 0; i < count; ++i) part(i);
}

}  // namespace query
