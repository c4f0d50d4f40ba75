// The threads that serve the shell's connections.
//
// The HTTP server gives each connection one thread for as long as it is open, and a
// connection stays busy for the whole run of a long command or an open event stream. A fixed
// pool would let a few of those starve a cancel or a quick command queued behind them, so this
// pool never makes a job wait while it may still grow: a job goes to an idle thread, or to a
// new one. Threads are kept once started (the set follows the peak number of open
// connections, a handful for two pages). The cap only bounds a flood of connections: beyond it
// jobs wait for the next free thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads);
  ~WorkerPool();  // shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void run(std::function<void()> job);

  // Runs the jobs already queued, then joins every thread. Later jobs are dropped.
  void shutdown();

  std::size_t threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace shell
