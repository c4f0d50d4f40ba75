// The rows of an index arranged by depth, for passes that run parent-first or children-first.
//
// parent[r] is the row of r's parent through frn_index, or FrnMap::kNone when the parent is the
// root (5) or not in the map. A row's depth counts the rows of its parent chain, itself included
// (1 for a row whose parent is the root or missing). `order` lists every row (tombstones
// included) by ascending depth, in row order within a depth; level(d) is the rows of depth d + 1.
//
// The flag and total rules climb parent chains and cut every climb after kMaxClimb rows, so
// where a chain is longer (a very deep tree, or a loop in a damaged cache) their results depend
// on the order of the climbs. The levels are then not built and `bounded` is false: callers use
// their climbing passes. When every chain is within the cap, a row's flags follow from its
// parent's alone and a folder's total from its children's alone, which the level passes use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/mft/volume_index.h"
#include "core/util/big_array.h"
#include "core/util/parallel_for.h"

namespace mft {

struct TreeLevels {
  util::BigArray<uint32_t> parent;
  util::BigArray<uint32_t> order;
  std::vector<size_t> starts;  // level d is order[starts[d] .. starts[d + 1])
  bool bounded = false;

  size_t levels() const { return starts.empty() ? 0 : starts.size() - 1; }
  std::span<const uint32_t> level(size_t d) const { return {order.begin() + starts[d], order.begin() + starts[d + 1]}; }
};

// Builds the levels of the index on up to `threads` threads; parent is filled even when the
// chains are not bounded.
TreeLevels build_tree_levels(const VolumeIndex& index, unsigned threads);

// Below this many rows the passes over an index stay on the calling thread; above, they use up
// to 8 threads.
inline unsigned pass_threads(size_t rows) { return rows >= 200'000 ? util::worker_count(8) : 1; }

// Rows handed to one task of a parallel pass over rows.
inline constexpr size_t kSliceRows = 1 << 15;

// Runs task(begin, end) over [0, n) in slices of kSliceRows, on up to `threads` threads; every
// slice has finished when it returns.
template <typename Task>
void for_slices(size_t n, unsigned threads, Task&& task) {
  util::parallel_for((n + kSliceRows - 1) / kSliceRows, threads,
                     [&](size_t slice) { task(slice * kSliceRows, std::min(n, (slice + 1) * kSliceRows)); });
}

// Runs task(rows) over the rows of level d in slices of kSliceRows, on up to `threads` threads;
// every slice has finished when it returns.
template <typename Task>
void for_level_slices(const TreeLevels& levels, size_t d, unsigned threads, Task&& task) {
  const std::span<const uint32_t> rows = levels.level(d);
  util::parallel_for((rows.size() + kSliceRows - 1) / kSliceRows, threads, [&](size_t slice) {
    const size_t begin = slice * kSliceRows;
    task(rows.subspan(begin, std::min(kSliceRows, rows.size() - begin)));
  });
}

}  // namespace mft
