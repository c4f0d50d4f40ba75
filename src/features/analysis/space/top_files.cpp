#include "features/analysis/space/top_files.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "features/analysis/space/messages.h"
#include "core/mft/tree_levels.h"
#include "core/util/parallel_for.h"

namespace space {

namespace {

struct Pick {
  uint64_t alloc;
  uint32_t row;
};

constexpr auto larger = [](const Pick& a, const Pick& b) { return a.alloc > b.alloc; };

// Keeps the n largest of what it is offered: a min-heap on size, its smallest on top.
class Largest {
 public:
  explicit Largest(size_t n) : n_(n) { picks_.reserve(n); }

  bool full() const { return picks_.size() == n_; }
  // The smallest kept size; only when full().
  uint64_t smallest() const { return picks_.front().alloc; }

  void offer(Pick pick) {
    if (picks_.size() < n_) {
      picks_.push_back(pick);
      std::push_heap(picks_.begin(), picks_.end(), larger);
    } else if (pick.alloc > picks_.front().alloc) {
      std::pop_heap(picks_.begin(), picks_.end(), larger);
      picks_.back() = pick;
      std::push_heap(picks_.begin(), picks_.end(), larger);
    }
  }

  std::vector<Pick>& picks() { return picks_; }

 private:
  size_t n_;
  std::vector<Pick> picks_;
};

}  // namespace

std::vector<uint32_t> largest_files(const mft::VolumeIndex& index, uint64_t count) {
  const size_t n = size_t(std::min(count, kMaxTopFiles));
  std::vector<uint32_t> rows;
  if (n == 0) return rows;
  const size_t total = index.rows.size();
  std::vector<Pick> candidates;
  std::mutex merge;
  // Once a slice has kept n files, no file of at most its smallest size is needed from any
  // slice: n files at least as large are already kept (equal sizes come in no particular order).
  std::atomic<uint64_t> floor{0};
  mft::for_slices(total, mft::pass_threads(total), [&](size_t begin, size_t end) {
    Largest largest(n);
    uint64_t skip_up_to = floor.load(std::memory_order_relaxed);
    for (size_t row = begin; row < end; ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.alloc > skip_up_to && !e.deleted && !e.is_dir) largest.offer({e.alloc, uint32_t(row)});
      if (largest.full()) skip_up_to = std::max(skip_up_to, largest.smallest());
    }
    for (uint64_t seen = floor.load(std::memory_order_relaxed);
         skip_up_to > seen && !floor.compare_exchange_weak(seen, skip_up_to, std::memory_order_relaxed);) {
    }
    std::lock_guard hold(merge);
    candidates.insert(candidates.end(), largest.picks().begin(), largest.picks().end());
  });
  const size_t kept = std::min(n, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + ptrdiff_t(kept), candidates.end(), larger);
  rows.reserve(kept);
  for (size_t i = 0; i < kept; ++i) rows.push_back(candidates[i].row);
  return rows;
}

reply::Answer top_files(state::AppState& state, uint32_t vol, uint64_t count) {
  std::vector<search::Hit> hits;
  {
    const auto indexes = state.indexes.lock();
    const auto found = indexes->find(vol);
    if (found == indexes->end()) return reply::Answer::failure(std::string(kVolumeNotScanned));
    const mft::VolumeIndex& index = found->second;
    for (const uint32_t row : largest_files(index, count)) {
      const mft::Entry& e = index.rows[row];
      const mft::Entry* live = index.find(e.frn);
      hits.push_back({index.path_of_frn(e.frn), false, e.alloc, live ? live->mtime : 0});
    }
  }
  return reply::Answer::json(search::hits_body(hits));
}

}  // namespace space
