#include "shell/worker_pool.h"

#include <exception>
#include <new>
#include <utility>

namespace shell {

std::thread start_thread(std::function<void()> work) { return std::thread(std::move(work)); }

WorkerPool::WorkerPool(std::size_t max_threads, ThreadStarter starter)
    : max_threads_(max_threads), starter_(std::move(starter)) {}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::run(const std::function<void()>& job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  try {
    jobs_.push_back(job);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Each idle thread claims one queued job, so a new thread is needed when the queued jobs
  // outnumber the idle threads.
  if (idle_ >= jobs_.size()) {
    ready_.notify_one();
  } else if (threads_.size() < max_threads_) {
    try {
      threads_.reserve(threads_.size() + 1);  // a started thread always finds its place
      threads_.push_back(starter_([this] { work(); }));
    } catch (const std::exception&) {  // no thread (std::system_error), or no memory
      jobs_.pop_back();
      return false;
    }
  }
  return true;
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (std::thread& t : threads) t.join();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

}  // namespace shell
