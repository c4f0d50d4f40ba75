#include "core/walk/batch_merger.h"

#include <system_error>
#include <utility>

#include "base/priority.h"

namespace walk {

namespace {
// Room made for the map before the first batch: it so never takes a batch's rows over, which
// would leave the batch without its room, and skips its first growths.
constexpr size_t kFirstRoomRows = 1 << 16;
constexpr size_t kFirstRoomNameBytes = kFirstRoomRows * 24;
// Batches queued at most: where the joining thread falls behind (a growth of the map whose fresh
// pages the host is slow to give), a walker waits rather than make batch upon batch, each of
// which the heap would keep after the walk.
constexpr size_t kMostQueued = 16;
}  // namespace

BatchMerger::BatchMerger(mft::RawMap::Names names) : names_(names), map_(names) {
  map_.reserve(kFirstRoomRows, kFirstRoomNameBytes);
  try {
    joiner_ = std::thread([this] {
      priority::lower_this_thread(priority::Level::kUtility);  // as the walkers
      join_queued();
    });
  } catch (const std::system_error&) {
    joins_inline_ = true;
  }
}

BatchMerger::~BatchMerger() { stop(); }

void BatchMerger::add(mft::RawMap&& batch) {
  if (batch.empty()) return;
  std::unique_lock lock(mutex_);
  if (joins_inline_) {
    join(std::move(batch));
    return;
  }
  taken_.wait(lock, [&] { return queue_.size() < kMostQueued; });
  queue_.push_back(std::move(batch));
  queued_.notify_one();
}

mft::RawMap BatchMerger::empty_batch(size_t rows, size_t name_bytes) {
  mft::RawMap batch(names_);
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      batch = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  batch.reserve(rows, name_bytes);  // a spare one has the room already
  return batch;
}

BatchMerger::Joined BatchMerger::finish() {
  stop();
  return {std::move(map_), too_many_};
}

void BatchMerger::join(mft::RawMap&& batch) {
  if (map_.merge(std::move(batch))) return;
  too_many_ = true;
  batch = mft::RawMap(names_);  // the rows it kept are dropped: a spare batch is empty
}

void BatchMerger::join_queued() {
  std::vector<mft::RawMap> taken;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Joined batches are empty and keep their room.
      for (mft::RawMap& batch : taken) spare_.push_back(std::move(batch));
      taken.clear();
      queued_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;  // finishing, with every batch joined
      taken.swap(queue_);
    }
    taken_.notify_all();
    for (mft::RawMap& batch : taken) join(std::move(batch));
  }
}

void BatchMerger::stop() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  queued_.notify_one();
  if (joiner_.joinable()) joiner_.join();
}

}  // namespace walk
