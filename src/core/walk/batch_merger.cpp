#include "core/walk/batch_merger.h"

#include <system_error>
#include <utility>

#include "base/priority.h"

namespace walk {

namespace {
// Room made for the map before the first batch, that of this many batches: the map so skips its
// first growths and never takes a usual batch's rows over, which would leave the batch without
// its room.
constexpr size_t kFirstRoomBatches = 16;
// Batches queued at most: where the joining thread falls behind (a growth of the map whose fresh
// pages the host is slow to give), a walker waits rather than make batch upon batch, each of
// which the heap would keep after the walk.
constexpr size_t kMostQueued = 16;
}  // namespace

BatchMerger::BatchMerger(mft::RawMap::Names names, size_t batch_rows, size_t batch_name_bytes)
    : names_(names), batch_rows_(batch_rows), batch_name_bytes_(batch_name_bytes), map_(names) {
  map_.reserve(kFirstRoomBatches * batch_rows, kFirstRoomBatches * batch_name_bytes);
  map_.make_sort_keys();  // as batches are joined: on the joining thread, which mostly waits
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

mft::RawMap BatchMerger::empty_batch() { return hand_over(mft::RawMap(names_)); }

mft::RawMap BatchMerger::hand_over(mft::RawMap&& full) {
  mft::RawMap empty(names_);
  {
    std::unique_lock lock(mutex_);
    if (!full.empty()) queue(std::move(full), lock);
    if (!spare_.empty()) {
      empty = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  empty.reserve(batch_rows_, batch_name_bytes_);  // a spare one has the room already
  return empty;
}

void BatchMerger::add(mft::RawMap&& batch) {
  if (batch.empty()) return;
  std::unique_lock lock(mutex_);
  queue(std::move(batch), lock);
}

void BatchMerger::queue(mft::RawMap&& batch, std::unique_lock<std::mutex>& lock) {
  if (joins_inline_) {
    join(batch);
    spare_.push_back(std::move(batch));
    return;
  }
  has_room_.wait(lock, [&] { return queue_.size() < kMostQueued; });
  queue_.push_back(std::move(batch));
  has_work_.notify_one();
}

BatchMerger::Joined BatchMerger::finish() {
  stop();
  if (failed_) std::rethrow_exception(failed_);
  return {std::move(map_), too_many_};
}

void BatchMerger::join(mft::RawMap& batch) {
  if (!too_many_ && !failed_) {
    try {
      if (map_.merge(std::move(batch))) return;
      too_many_ = true;
    } catch (...) {
      failed_ = std::current_exception();
    }
  }
  batch = mft::RawMap(names_);  // its rows are dropped: a spare batch is empty
}

void BatchMerger::join_queued() {
  std::vector<mft::RawMap> taken;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Joined batches are empty and keep their room.
      for (mft::RawMap& batch : taken) spare_.push_back(std::move(batch));
      taken.clear();
      has_work_.wait(lock, [&] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;  // finishing, with every batch joined
      taken.swap(queue_);
    }
    has_room_.notify_all();
    for (mft::RawMap& batch : taken) join(batch);
  }
}

void BatchMerger::stop() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  has_work_.notify_one();
  if (joiner_.joinable()) joiner_.join();
}

}  // namespace walk
