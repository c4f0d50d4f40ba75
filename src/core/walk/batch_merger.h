// Joins the walkers' batches of rows into the walk's one map, on a thread of its own.
//
// The map grows as it fills: now and then it copies itself into a larger block, and every batch
// first touches fresh pages of it. On a virtual machine a first touch can wait for the host for
// tens of milliseconds; were the walkers to join their batches under a lock, every walker that
// has a batch to hand over would wait with it. Here a walker only queues its batch (a move under
// the lock) and takes an empty one back, recycled with its room when the joining thread is done
// with it; the joining thread takes every queued batch at once and joins them off the lock. A
// walker waits only when the joining thread is far behind (the queue's length is bounded).
//
// Rows keep the order in which their batches were queued. Where no thread can be started, each
// batch is joined as it is queued, under the lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/mft/raw_map.h"

namespace walk {

class BatchMerger {
 public:
  // Batches and the map keep their names the way `names` says.
  explicit BatchMerger(mft::RawMap::Names names);
  ~BatchMerger();
  BatchMerger(const BatchMerger&) = delete;
  BatchMerger& operator=(const BatchMerger&) = delete;

  // Queues a batch (an empty one is dropped).
  void add(mft::RawMap&& batch);
  // An empty batch with room for `rows` rows of `name_bytes` name bytes.
  mft::RawMap empty_batch(size_t rows, size_t name_bytes);

  struct Joined {
    mft::RawMap rows;
    bool too_many = false;  // rows were dropped, past the limits of one index
  };
  // Once no batch will be added any more: waits until every queued batch is joined and answers
  // the map.
  Joined finish();

 private:
  // Joins one batch into the map, leaving it empty (with its room, unless it passed the limits).
  void join(mft::RawMap&& batch);
  // The joining thread: joins what is queued until finish() and nothing is left.
  void join_queued();
  void stop();

  const mft::RawMap::Names names_;
  std::mutex mutex_;
  std::condition_variable queued_;  // a batch was queued, or finish() called
  std::condition_variable taken_;   // the joining thread took the queue
  std::vector<mft::RawMap> queue_;  // under mutex_
  std::vector<mft::RawMap> spare_;  // joined batches with their room, under mutex_
  bool finishing_ = false;          // under mutex_
  // The joining thread's while it runs; under mutex_ where batches are joined as queued.
  mft::RawMap map_;
  bool too_many_ = false;
  bool joins_inline_ = false;  // no joining thread could be started
  std::thread joiner_;
};

}  // namespace walk
