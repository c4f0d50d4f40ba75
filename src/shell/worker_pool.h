// The threads that serve the shell's connections.
//
// The HTTP server gives each connection one thread for as long as it is open, and a
// connection stays busy for the whole run of a long command or an open event stream. A fixed
// pool would let a few of those starve a cancel or a quick command queued behind them, so this
// pool never makes a job wait while it may still grow: a job goes to an idle thread, or to a
// new one. Threads are kept once started (the set follows the peak number of open
// connections, a handful for two pages). The cap only bounds a flood of connections: beyond it
// jobs wait for the next free thread.
//
// Below the cap the system may still refuse a thread (a task limit, address space), or the
// memory to queue a job. Such a job is not taken: run() says so and the caller refuses what the
// job stood for, so a flood costs the flooder its connections and never the process its life.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

// Starts a thread that runs `work`; throws std::system_error when the system gives none.
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;
std::thread start_thread(std::function<void()> work);

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t max_threads, ThreadStarter starter = start_thread);
  ~WorkerPool();  // shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands `job` to an idle thread or a new one, or queues it at the cap. False when the job is
  // not taken: it needs a new thread and none can be started, there is no memory to queue it, or
  // the pool is shutting down.
  bool run(const std::function<void()>& job);

  // Runs the jobs already queued, then joins every thread. Later jobs are dropped.
  void shutdown();

  std::size_t threads() const;

 private:
  void work();

  const std::size_t max_threads_;
  const ThreadStarter starter_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace shell
