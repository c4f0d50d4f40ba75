// A few threads kept for the parallel_for calls of one long pass.
//
// parallel_for starts its helper threads afresh on each call; on a virtual machine that costs
// about 0.3 ms a call with seven helpers, and a pass over millions of rows makes a few dozen
// calls. While a ThreadTeam::Use is alive on a thread, the parallel_for calls of that thread wake
// the team's helpers instead. The helpers are started by the thread that makes the team, so they
// run at its priority, as fresh helpers would. A call the team cannot take (made while it runs,
// from one of its own tasks) starts its own helpers as before. Every task of a call has finished
// when the call returns, and the team's helpers hold nothing of a call after it.
//
// A pass makes its calls one after the other, with little on one thread between them. A thread
// woken from sleep joins a call a fraction of a millisecond late (the last of seven helpers
// joined a finishing pass's 26 calls 4-24 ms late in all), so a helper looks for the next call
// for a while (kLookFor) before it sleeps, and so does the caller for its helpers' end.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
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
  explicit ThreadTeam(unsigned threads) : shared_(std::make_shared<Shared>()) {
    helpers_.reserve(threads);
    for (unsigned i = 1; i < threads; ++i) {
      try {
        helpers_.emplace_back([shared = shared_] { serve(*shared); });
      } catch (const std::exception&) {  // no thread, or no memory for one
        break;
      }
    }
  }
  // The helpers are told to stop and left to end on their own, each keeping the state they
  // share: on a virtual machine, waiting for seven threads to end took milliseconds at the end
  // of every pass.
  ~ThreadTeam() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopping = true;
      shared_->published.store(shared_->generation + 1, std::memory_order_release);  // ends every look
    }
    shared_->wake.notify_all();
    for (std::thread& t : helpers_) t.detach();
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
    Shared& shared = *shared_;
    {
      std::lock_guard lock(shared.mutex);
      shared.call = &call;
      shared.published.store(++shared.generation, std::memory_order_release);
    }
    if (call.helpers > 0) shared.wake.notify_all();
    work(call);
    std::unique_lock lock(shared.mutex);
    shared.call = nullptr;  // a helper that looks from now on finds nothing to join
    if (call.working > 0) {
      lock.unlock();
      look_for([&] { return call.working.load(std::memory_order_acquire) == 0; });
      lock.lock();  // the last helper is done with the call once it lets go of the lock
      shared.done.wait(lock, [&] { return call.working == 0; });
    }
    running_ = false;
    return true;
  }

 private:
  struct Call {
    size_t tasks = 0;
    unsigned helpers = 0;   // how many helpers may join
    unsigned joined = 0;    // how many did (under the mutex)
    std::atomic<unsigned> working{0};  // joined and not done yet (changed under the mutex)
    void* task = nullptr;
    void (*run)(void*, size_t) = nullptr;
    std::atomic<size_t> next{0};
  };

  // What the team and its helpers share.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake, done;
    Call* call = nullptr;
    uint64_t generation = 0;
    std::atomic<uint64_t> published{0};  // generation, or past it once stopping: read without the lock
    bool stopping = false;
  };

  static constexpr auto kLookFor = std::chrono::milliseconds(2);
  // Tells the processor that this thread is spinning.
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  // Spins a little, then gives the processor up in turns, until done() or kLookFor has passed;
  // answers whether done() held.
  template <typename Done>
  static bool look_for(Done&& done) {
    constexpr unsigned kSpins = 256;
    for (unsigned i = 0; i < kSpins; ++i) {
      if (done()) return true;
      relax();
    }
    const auto until = std::chrono::steady_clock::now() + kLookFor;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }

  static void work(Call& call) {
    for (size_t i; (i = call.next.fetch_add(1, std::memory_order_relaxed)) < call.tasks;) call.run(call.task, i);
  }

  static void serve(Shared& shared) {
    uint64_t seen = 0;
    for (;;) {
      const bool found = look_for([&] { return shared.published.load(std::memory_order_acquire) != seen; });
      std::unique_lock lock(shared.mutex);
      auto has_news = [&] { return shared.stopping || (shared.call && shared.generation != seen); };
      if (!has_news()) {
        if (found) {  // a call that has ended already: look for the next
          seen = shared.generation;
          continue;
        }
        shared.wake.wait(lock, has_news);
      }
      if (shared.stopping) return;
      seen = shared.generation;
      Call& call = *shared.call;
      if (call.joined == call.helpers) continue;
      ++call.joined;
      ++call.working;
      lock.unlock();
      work(call);
      lock.lock();
      if (--call.working == 0) shared.done.notify_one();
    }
  }

  static inline thread_local ThreadTeam* current_ = nullptr;

  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> helpers_;
  bool running_ = false;  // only the thread that uses the team reads and writes it
};

}  // namespace util
