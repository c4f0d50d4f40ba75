// Threads that serve content search after content search, each with the kit it keeps between
// them (worker_kit.h).
//
// A search asks for `lanes` threads at once: start() hands the lane body to that many threads
// of the pool, each calling it with its lane number and its own kit, and wait() returns once
// every one of them has returned, with the first failure among them (a lane that throws ends
// only its own call; its text is kept, as util::ThreadGroup keeps it). The threads are started at
// the first search that needs them, by its thread, and kept until the pool goes: starting eight
// workers and a reporter, and growing their windows, cost every search its start. One batch
// runs at a time: a start while one runs (a new search while the one it replaced is still
// leaving) is refused, and that search runs on threads of its own.
//
// The process's pool, process_pool(), ends with the process: its threads are told to stop and
// joined when the program's statics go, once every search has returned; a helper a thread kept
// dies with it. The budget that a search's PDF reader draws from must outlive the pool, whose
// kits hold shares of it between searches.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/content/worker_kit.h"

namespace content {

class WorkerPool {
 public:
  using Lane = std::function<void(size_t lane, WorkerKit& kit)>;

  explicit WorkerPool(size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t capacity() const { return capacity_; }
  // Runs `lane` on `lanes` threads; false, running nothing, when a batch runs already, `lanes` is
  // above the capacity or the threads cannot be started.
  bool start(size_t lanes, Lane lane);
  // Waits for the batch started; the first failure's description, empty when none.
  std::string wait();

 private:
  bool grow_to(size_t threads);  // under mutex_
  void serve(size_t index);

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  Lane lane_;
  size_t lanes_ = 0;
  size_t busy_ = 0;
  uint64_t batch_ = 0;
  bool running_ = false;
  bool stopping_ = false;
  std::string failure_;
};

// The pool of the program's content searches: as many threads as a search's workers at most,
// and its reporter.
WorkerPool& process_pool();

}  // namespace content
