#include "app/dispatch/runtime.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/util/parallel_for.h"

namespace dispatch {

// Threads that run queued jobs, at most `limit` at once not counting those that wait
// (begin_wait .. end_wait). A thread is started only when a job may run and no idle thread is
// left to take it (a thread counts as idle from its start); each thread that takes a job hands
// the next one out, so a burst of jobs fans out over the idle threads, and the pool holds at
// most `limit` threads plus one per waiting job it ever had at once.
class Runtime::Pool {
 public:
  explicit Pool(std::size_t limit) : limit_(limit) {}
  ~Pool() { shutdown(); }

  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    hand_out();
  }

  // The calling job of this pool waits for something outside it: its place is free meanwhile.
  void begin_wait() {
    std::lock_guard lock(mutex_);
    --running_;
    hand_out();
  }

  // The job goes on, even if that briefly puts the pool above its limit: it holds a request.
  void end_wait() {
    std::lock_guard lock(mutex_);
    ++running_;
  }

  void shutdown() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    ready_.notify_all();
    // Jobs still draining may start threads; join until none is left.
    while (!threads_.empty()) {
      std::vector<std::thread> threads = std::move(threads_);
      threads_.clear();
      lock.unlock();
      for (std::thread& t : threads) t.join();
      lock.lock();
    }
  }

  // The pool whose job the calling thread is running, if any.
  static Pool* current() { return current_; }

 private:
  bool can_take() const { return !jobs_.empty() && running_ < limit_; }

  // mutex_ held. Called whenever a job may have become runnable or the last job was taken.
  void hand_out() {
    if (stopping_ && jobs_.empty()) {
      ready_.notify_all();  // the idle threads may end now
    } else if (!can_take()) {
      return;
    } else if (idle_ > 0) {
      ready_.notify_one();
    } else {
      threads_.emplace_back([this] { work(); });
      ++idle_;  // idle from its start, so a burst of jobs does not start a thread each
    }
  }

  void work() {
    current_ = this;
    std::unique_lock lock(mutex_);
    while (true) {
      ready_.wait(lock, [&] { return can_take() || (stopping_ && jobs_.empty()); });
      --idle_;
      if (!can_take()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
      hand_out();
      lock.unlock();
      job();
      job = nullptr;  // its captures (a request and its answer) go with no lock held
      lock.lock();
      --running_;
      ++idle_;
    }
  }

  static thread_local Pool* current_;

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;     // threads waiting for a job
  std::size_t running_ = 0;  // jobs running and not waiting
  bool stopping_ = false;
};

thread_local Runtime::Pool* Runtime::Pool::current_ = nullptr;

Runtime::Runtime(std::size_t workers)
    : workers_(std::make_unique<Pool>(workers == 0 ? 1 : workers)),
      blocking_(std::make_unique<Pool>(kMaxBlockingThreads)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { workers_->run(std::move(task)); }

void Runtime::run_blocking_job(std::function<void()> job) { blocking_->run(std::move(job)); }

// Workers first: their tasks may still hand work to the blocking pool and wait for it.
void Runtime::shutdown() {
  workers_->shutdown();
  blocking_->shutdown();
}

std::size_t Runtime::default_workers() {
  return util::worker_count(std::numeric_limits<unsigned>::max());
}

Runtime::Waiting::Waiting(Runtime& runtime) : pool_(Pool::current()) {
  if (pool_ != runtime.workers_.get() && pool_ != runtime.blocking_.get()) pool_ = nullptr;
  if (pool_) pool_->begin_wait();
}

Runtime::Waiting::~Waiting() {
  if (pool_) pool_->end_wait();
}

}  // namespace dispatch
