// The threads that help place the watches of every live monitor's stream.
//
// Placing watches opens, watches and lists folders in batches (inotify_watcher.h). Several
// monitors start together at start-up, one per restored location; were each to bring its own
// helpers, five placements would run five sets of threads on the same processors, waiting on one
// another. So all placements share one bounded set of threads, made on first use and kept for the
// process's life: as many as a walk has workers, less the caller. They are not lowered to
// background priority (they keep that of the thread that made them, normally the normal one): a
// placement is the start of a monitor, whose replay of what changed while away waits for it (a
// loaded machine starves background threads), and the monitors themselves go to background
// priority only once their replay has caught up; nothing but placements runs on these threads.
//
// run(n, task) runs task(0) ... task(n - 1), on the caller (which always takes part, so a batch
// is never stalled behind the batches of other placements) and on whichever shared threads are
// free, and returns once all n have finished; nothing of the task is used after that. Batches of
// several callers are served side by side; a task must not call run itself. When no thread can
// be made, each caller does its whole batch alone. A thread that watches a folder in a task stays
// in it until its next watch or the end of its share of the batch (watch_open_folder.h), when it
// goes back, the caller before run returns.
//
// With `settle`, the caller also calls settle(0) ... settle(n - 1), in that order, each once its
// task has finished (whichever thread ran it), between the tasks it takes itself: what only the
// caller may do with a task's result (a placement's tree of watches) is done while the other
// threads still run the batch, instead of after it. A settle must not call run either. A task or
// settle that throws on the caller gives up the tasks nobody took yet and every later settle; the
// exception comes out of run once no thread holds the batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace live {

class PlacementPool {
 public:
  using Task = std::function<void(size_t)>;

  // The pool of this process: walk::worker_count() - 1 threads, since each caller works too.
  static PlacementPool& shared();

  void run(size_t n, const Task& task, const Task& settle = {});

 private:
  struct Batch {
    const Task* task;
    size_t n;
    // Per task, 1 once it finished; with a settle only. Of the width the kernel waits on: the
    // library then notifies through the flag itself, writing nothing of the table of waiters that
    // all threads share, and wakes only this flag's waiter.
    std::atomic<uint32_t>* done;
    std::atomic<size_t> next{0};
    size_t finished = 0;  // under mutex_
    unsigned helpers = 0;  // shared threads still working on it; under mutex_
  };

  explicit PlacementPool(unsigned threads);
  void serve();
  static size_t work_on(Batch& batch);
  static size_t work_and_settle(Batch& batch, const Task& settle);
  static void run_task(Batch& batch, size_t i);

  std::mutex mutex_;
  std::condition_variable queued_;    // a batch has tasks nobody took yet
  std::condition_variable finished_;  // a batch's count of finished tasks or helpers changed
  std::deque<Batch*> open_;           // batches with tasks left to take, oldest first
};

}  // namespace live
