#include "core/mft/tree_levels.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace mft {

namespace {

constexpr size_t kChunkRows = 1 << 16;
constexpr size_t kDepths = kMaxClimb + 1;  // depth 0 means not yet known
// Parents lie anywhere in the frn map: their slots are fetched this many rows ahead.
constexpr size_t kAhead = 16;

size_t chunk_count(size_t rows) { return (rows + kChunkRows - 1) / kChunkRows; }

template <typename Task>
void for_row_chunks(size_t rows, unsigned threads, Task&& task) {
  util::parallel_for(chunk_count(rows), threads, [&](size_t chunk) {
    task(chunk, chunk * kChunkRows, std::min(rows, (chunk + 1) * kChunkRows));
  });
}

// Depths are found by memoised climbs that threads run at the same time. A climb that meets
// another's write reads a finished depth: every depth written is the row's one true depth, so
// racing writers store the same byte and no order of the climbs changes a result.
class DepthClimber {
 public:
  DepthClimber(const util::BigArray<uint32_t>& parent, util::BigArray<uint8_t>& depth)
      : parent_(parent), depth_(depth) {
    chain_.reserve(kMaxClimb);
  }

  // Gives start and the rows above it their depths; false when its chain passes the cap.
  bool settle(uint32_t start) {
    chain_.clear();
    size_t known = 0;
    for (uint32_t row = start; row != FrnMap::kNone; row = parent_[row]) {
      known = load(row);
      if (known) break;
      if (chain_.size() == kMaxClimb) return false;
      chain_.push_back(row);
    }
    if (known + chain_.size() > kMaxClimb) return false;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it)
      std::atomic_ref<uint8_t>(depth_[*it]).store(uint8_t(++known), std::memory_order_relaxed);
    return true;
  }

  uint8_t load(uint32_t row) const { return std::atomic_ref<uint8_t>(depth_[row]).load(std::memory_order_relaxed); }

 private:
  const util::BigArray<uint32_t>& parent_;
  util::BigArray<uint8_t>& depth_;
  std::vector<uint32_t> chain_;
};

// Fills levels.parent, levels.has_children and the depths; false when some chain passes the cap.
bool find_depths(const VolumeIndex& ix, unsigned threads, TreeLevels& levels, util::BigArray<uint8_t>& depth) {
  const size_t n = ix.rows.size();
  // Zeroed before the next pass marks any row's parent.
  for_row_chunks(n, threads, [&](size_t, size_t begin, size_t end) {
    std::fill(levels.has_children.begin() + begin, levels.has_children.begin() + end, 0);
  });
  for_row_chunks(n, threads, [&](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (i + kAhead < end) ix.frn_index.prefetch(ix.rows[i + kAhead].parent);
      const uint64_t parent = ix.rows[i].parent;
      const uint32_t row = parent == kRootFrn ? FrnMap::kNone : ix.frn_index.find(parent);
      levels.parent[i] = row;
      depth[i] = 0;
      // Racing writers store the same byte; one that finds it stored leaves the line shared.
      if (row != FrnMap::kNone) {
        std::atomic_ref<uint8_t> marked(levels.has_children[row]);
        if (!marked.load(std::memory_order_relaxed)) marked.store(1, std::memory_order_relaxed);
      }
    }
  });
  std::atomic<bool> bounded{true};
  for_row_chunks(n, threads, [&](size_t, size_t begin, size_t end) {
    DepthClimber climber(levels.parent, depth);
    for (size_t i = begin; i < end && bounded.load(std::memory_order_relaxed); ++i)
      if (!climber.load(uint32_t(i)) && !climber.settle(uint32_t(i))) bounded.store(false, std::memory_order_relaxed);
  });
  return bounded.load();
}

// A counting sort by depth of the rows with children: each chunk counts their depths, the counts
// are laid out depth-major so that a depth's rows keep row order, and each chunk then writes its
// rows.
void order_by_depth(const util::BigArray<uint8_t>& depth, unsigned threads, TreeLevels& levels) {
  const size_t n = depth.size(), chunks = chunk_count(n);
  const util::BigArray<uint8_t>& listed = levels.has_children;
  std::vector<size_t> at(chunks * kDepths, 0);  // at[chunk * kDepths + d]
  for_row_chunks(n, threads, [&](size_t chunk, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) at[chunk * kDepths + depth[i]] += listed[i];
  });
  levels.starts.assign(kDepths, 0);
  size_t sum = 0;
  for (size_t d = 1; d < kDepths; ++d) {
    levels.starts[d - 1] = sum;
    for (size_t c = 0; c < chunks; ++c) sum += std::exchange(at[c * kDepths + d], sum);
  }
  levels.starts[kDepths - 1] = sum;
  while (levels.starts.size() > 1 && levels.starts[levels.starts.size() - 2] == sum) levels.starts.pop_back();
  levels.order = util::BigArray<uint32_t>(sum);
  for_row_chunks(n, threads, [&](size_t chunk, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      if (listed[i]) levels.order[at[chunk * kDepths + depth[i]]++] = uint32_t(i);
  });
}

}  // namespace

TreeLevels build_tree_levels(const VolumeIndex& ix, unsigned threads) {
  TreeLevels levels;
  levels.parent = util::BigArray<uint32_t>(ix.rows.size());
  levels.has_children = util::BigArray<uint8_t>(ix.rows.size());
  util::BigArray<uint8_t> depth(ix.rows.size());
  levels.bounded = find_depths(ix, threads, levels, depth);
  if (levels.bounded) order_by_depth(depth, threads, levels);
  return levels;
}

}  // namespace mft
