#include "core/query/part_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace query {

namespace {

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

  void run(size_t count, size_t helpers, const std::function<void(size_t)>& part) {
    std::lock_guard one_job(job_mutex_);
    {
      std::lock_guard lock(mutex_);
      part_ = &part;
      count_ = count;
      seats_ = helpers;
      next_ = 1;  // part 0 is the caller's
      done_ = 0;
      ++generation_;
    }
    if (helpers >= helpers_.size()) {
      wake_.notify_all();
    } else {
      for (size_t i = 0; i < helpers; ++i) wake_.notify_one();
    }
    part(0);
    done_.fetch_add(1);
    claim_parts(part, count);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_ == count_ && joined_ == 0; });
    // A helper that wakes only now finds no seat.
    part_ = nullptr;
    seats_ = 0;
  }

 private:
  void claim_parts(const std::function<void(size_t)>& part, size_t count) {
    for (size_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
      part(i);
      done_.fetch_add(1);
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
      const std::function<void(size_t)>& part = *part_;
      const size_t count = count_;
      lock.unlock();
      claim_parts(part, count);
      lock.lock();
      --joined_;
      finished_.notify_one();
    }
  }

  std::mutex job_mutex_;  // one job at a time
  std::mutex mutex_;      // guards the job's description, seats_ and joined_
  std::condition_variable wake_, finished_;
  uint64_t generation_ = 0;
  const std::function<void(size_t)>* part_ = nullptr;
  size_t count_ = 0;
  size_t seats_ = 0;   // helpers that may still join the current job
  size_t joined_ = 0;  // helpers inside the current job; the job may not end while any is
  std::atomic<size_t> next_{0};
  std::atomic<size_t> done_{0};
  bool stopping_ = false;
  std::vector<std::jthread> helpers_;  // last member: joined before the rest is destroyed
};

}  // namespace

void run_parts(size_t count, size_t threads, const std::function<void(size_t)>& part) {
  threads = std::clamp<size_t>(std::min(threads, count), 1, kMaxJobThreads);
  if (threads == 1) {
    for (size_t i = 0; i < count; ++i) part(i);
    return;
  }
  // Never destroyed: a search may still be running on another thread while the process exits.
  static PartPool& pool = *new PartPool;
  pool.run(count, threads - 1, part);
}

}  // namespace query
