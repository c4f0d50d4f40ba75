// Joins the walkers' batches of rows into the walk's one map, on a thread of its own.
//
// The map grows as it fills: now and then it copies itself into a larger block, and every batch
// first touches fresh pages of it. On a virtual machine a first touch can wait for the host for
// tens of milliseconds; were the walkers to join their batches under a lock, every walker that
// has a batch to hand over would wait with it. Here a walker only queues its batch (a move under
// the lock) and takes an empty one back, recycled with its room once the joining thread is done
// with it; the joining thread takes every queued batch at once and joins them off the lock. A
// walker waits only when the joining thread is far behind (the queue's length is bounded).
//
// A lowered map also makes its rows' sort keys as each batch is joined (see row_keys.h).
//
// Rows keep the order in which their batches were queued. Once a batch would pass the limits of
// one index, the rest are dropped and the walk is told so. Where no thread can be started, each
// batch is joined as it is queued, under the lock.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/mft/raw_map.h"

namespace walk {

class BatchMerger {
 public:
  // Batches and the map keep their names the way `names` says; a batch has room for `batch_rows`
  // rows of `batch_name_bytes` name bytes.
  BatchMerger(mft::RawMap::Names names, size_t batch_rows, size_t batch_name_bytes);
  ~BatchMerger();
  BatchMerger(const BatchMerger&) = delete;
  BatchMerger& operator=(const BatchMerger&) = delete;

  // An empty batch with its room.
  mft::RawMap empty_batch();
  // Queues a full batch and answers an empty one in its place.
  mft::RawMap hand_over(mft::RawMap&& full);
  // Queues a walker's last batch (an empty one is dropped).
  void add(mft::RawMap&& batch);

  struct Joined {
    mft::RawMap rows;
    bool too_many = false;  // rows were dropped, past the limits of one index
  };
  // Once no batch will be added any more: waits until every queued batch is joined and answers
  // the map. Rethrows what joining threw (the map's growth can fail for want of memory).
  Joined finish();

 private:
  // Under the lock: queues the batch, once the queue has room.
  void queue(mft::RawMap&& batch, std::unique_lock<std::mutex>& lock);
  // Joins one batch into the map, leaving it empty with its room.
  void join(mft::RawMap& batch);
  // The joining thread: joins what is queued until finish() and nothing is left.
  void join_queued();
  void stop();

  const mft::RawMap::Names names_;
  const size_t batch_rows_, batch_name_bytes_;
  std::mutex mutex_;
  std::condition_variable has_work_;  // a batch was queued, or finish() called
  std::condition_variable has_room_;  // the joining thread took the queue
  std::vector<mft::RawMap> queue_;    // under mutex_
  std::vector<mft::RawMap> spare_;    // joined batches with their room, under mutex_
  bool finishing_ = false;            // under mutex_
  // The joining thread's while it runs; under mutex_ where batches are joined as queued.
  mft::RawMap map_;
  bool too_many_ = false;
  std::exception_ptr failed_;  // what joining threw; later batches are dropped
  bool joins_inline_ = false;  // no joining thread could be started
  std::thread joiner_;
};

}  // namespace walk
