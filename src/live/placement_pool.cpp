#include "live/placement_pool.h"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "core/walk/scan_driver.h"
#include "live/watch_open_folder.h"

namespace live {

PlacementPool& PlacementPool::shared() {
  // Never destroyed: monitor threads are detached and may still place watches at exit.
  static PlacementPool& pool = *new PlacementPool(walk::worker_count() - 1);
  return pool;
}

PlacementPool::PlacementPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      std::thread([this] { serve(); }).detach();
    } catch (const std::system_error&) {
      break;  // the callers do the work of the threads that could not be made
    }
  }
}

void PlacementPool::run(size_t n, const Task& task, const Task& settle) {
  if (n == 0) return;
  const std::unique_ptr<std::atomic<uint32_t>[]> done(settle ? new std::atomic<uint32_t>[n]() : nullptr);
  Batch batch{&task, n, done.get()};
  {
    std::lock_guard lock(mutex_);
    open_.push_back(&batch);
  }
  queued_.notify_all();
  std::exception_ptr failed;
  size_t mine = 0;
  try {
    mine = settle ? work_and_settle(batch, settle) : work_on(batch);
  } catch (...) {
    failed = std::current_exception();
    batch.next.store(n);  // the tasks nobody took yet are given up
  }
  std::unique_lock lock(mutex_);
  std::erase(open_, &batch);  // every task is taken: no helper may pick it up any more
  batch.finished += mine;
  // The helpers still hold the batch: it may go only once they are done.
  finished_.wait(lock, [&] { return (failed || batch.finished == batch.n) && batch.helpers == 0; });
  if (failed) std::rethrow_exception(failed);
}

void PlacementPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return !open_.empty(); });
    Batch& batch = *open_.front();
    ++batch.helpers;
    lock.unlock();
    const size_t done = work_on(batch);
    lock.lock();
    std::erase(open_, &batch);
    batch.finished += done;
    --batch.helpers;
    finished_.notify_all();
  }
}

// Takes tasks of `batch` until none is left; gives how many it ran. The thread stays in the
// folder it watched last until then, however its share ends (watch_open_folder.h).
size_t PlacementPool::work_on(Batch& batch) {
  const WatchBatchScope share;
  size_t done = 0;
  for (size_t i; (i = batch.next.fetch_add(1, std::memory_order_relaxed)) < batch.n; ++done) run_task(batch, i);
  return done;
}

void PlacementPool::run_task(Batch& batch, size_t i) {
  (*batch.task)(i);
  if (!batch.done) return;
  // Sequentially consistent: the notify's look for a waiter must not come before this store is
  // seen, or a caller that just began to wait would sleep on.
  batch.done[i].store(1, std::memory_order_seq_cst);
  batch.done[i].notify_one();
}

// The caller's share with a settle: the next task in order is settled as soon as it has finished;
// until then the caller takes tasks itself, and once none is left it sleeps until that one ends.
size_t PlacementPool::work_and_settle(Batch& batch, const Task& settle) {
  const WatchBatchScope share;
  size_t ran = 0;
  for (size_t settled = 0; settled < batch.n;) {
    if (batch.done[settled].load(std::memory_order_acquire)) {
      settle(settled++);
      continue;
    }
    if (const size_t i = batch.next.fetch_add(1, std::memory_order_relaxed); i < batch.n) {
      run_task(batch, i);
      ++ran;
      continue;
    }
    batch.done[settled].wait(0, std::memory_order_acquire);
  }
  return ran;
}

}  // namespace live
