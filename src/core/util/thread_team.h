// A few threads kept for the parallel_for calls of one long pass.
//
// parallel_for starts its helper threads afresh on each call; on a virtual machine that costs
// about 0.3 ms a call with seven helpers, and a pass over millions of rows makes a few dozen
// calls. While a ThreadTeam::Use is alive on a thread, the parallel_for calls of that thread wake
// the team's helpers instead. The helpers are started by the thread that makes the team, so they
// run at its priority, as fresh helpers would. A call the team cannot take (made while it runs,
// from one of its own tasks) starts its own helpers as before. Every task of a call has finished
// when the call returns, and the team's helpers hold nothing of a call after it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace util {

class ThreadTeam {
 public:
  // A team of `threads` threads, the caller of each call included; fewer when the system
  // cannot start that many.
  explicit ThreadTeam(unsigned threads) {
    for (unsigned i = 1; i < threads; ++i) {
      try {
        helpers_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~ThreadTeam() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
  }
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  // Makes the team the one the calling thread's parallel_for calls use, while it lives.
  class Use {
   public:
    explicit Use(ThreadTeam& team) : previous_(std::exchange(current_, &team)) {}
    ~Use() { current_ = previous_; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    ThreadTeam* previous_;
  };

  // The team of the calling thread, or nullptr.
  static ThreadTeam* current() { return current_; }

  // Runs task(i) for every i in [0, tasks) on up to `threads` threads of the team, the caller
  // included. False, running nothing, when the team is running a call already.
  template <typename Task>
  bool run(size_t tasks, unsigned threads, Task& task) {
    if (running_) return false;
    running_ = true;
    Call call;
    call.tasks = tasks;
    call.helpers = unsigned(std::min<size_t>({threads, tasks, helpers_.size() + 1})) - 1;
    call.task = &task;
    call.run = [](void* t, size_t i) { (*static_cast<Task*>(t))(i); };
    {
      std::lock_guard lock(mutex_);
      call_ = &call;
      ++generation_;
    }
    if (call.helpers > 0) wake_.notify_all();
    work(call);
    std::unique_lock lock(mutex_);
    call_ = nullptr;  // a helper that wakes from now on finds nothing to join
    done_.wait(lock, [&] { return call.working == 0; });
    running_ = false;
    return true;
  }

 private:
  struct Call {
    size_t tasks = 0;
    unsigned helpers = 0;   // how many helpers may join
    unsigned joined = 0;    // how many did (under mutex_)
    unsigned working = 0;   // joined and not done yet (under mutex_)
    void* task = nullptr;
    void (*run)(void*, size_t) = nullptr;
    std::atomic<size_t> next{0};
  };

  static void work(Call& call) {
    for (size_t i; (i = call.next.fetch_add(1, std::memory_order_relaxed)) < call.tasks;) call.run(call.task, i);
  }

  void serve() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || (call_ && generation_ != seen); });
      if (stopping_) return;
      seen = generation_;
      Call& call = *call_;
      if (call.joined == call.helpers) continue;
      ++call.joined;
      ++call.working;
      lock.unlock();
      work(call);
      lock.lock();
      if (--call.working == 0) done_.notify_one();
    }
  }

  static inline thread_local ThreadTeam* current_ = nullptr;

  std::vector<std::thread> helpers_;
  bool running_ = false;  // only the thread that uses the team reads and writes it
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  Call* call_ = nullptr;
  uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace util
