// The rows of an index arranged by depth, for passes that run parent-first or children-first.
//
// parent[r] is the row of r's parent through frn_index, or FrnMap::kNone when the parent is the
// root (5) or not in the map. A row's depth counts the rows of its parent chain, itself included
// (1 for a row whose parent is the root or missing). `order` lists the rows that are some row's
// parent (has_children, tombstones included) by ascending depth, in row order within a depth;
// level(d) is those of depth d + 1. The other rows, the leaves (most of an index: its files),
// need no order: a pass treats them all at once, in row order, after or before the levels.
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
  util::BigArray<uint8_t> has_children;  // 1 for the rows in order, 0 for the leaves
  util::BigArray<uint32_t> order;
  std::vector<size_t> starts;  // level d is order[starts[d] .. starts[d + 1])
  bool bounded = false;

  size_t levels() const { return starts.empty() ? 0 : starts.size() - 1; }
  std::span<const uint32_t> level(size_t d) const { return {order.begin() + starts[d], order.begin() + starts[d + 1]}; }
};

// Builds the levels of the index on up to `threads` threads; parent and has_children are filled
// even when the chains are not bounded.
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

// Runs task(rows) over the rows of level d on up to `threads` threads, in slices of at most
// kSliceRows and at least kLevelSliceRows: a level is mostly far smaller than a slice of rows
// (it holds only folders), and is shared out all the same. Every slice has finished when it
// returns.
inline constexpr size_t kLevelSliceRows = 1 << 10;
template <typename Task>
void for_level_slices(const TreeLevels& levels, size_t d, unsigned threads, Task&& task) {
  const std::span<const uint32_t> rows = levels.level(d);
  const size_t shared = (rows.size() + 2 * threads - 1) / (2 * threads);
  const size_t slice_rows = std::clamp(shared, kLevelSliceRows, kSliceRows);
  util::parallel_for((rows.size() + slice_rows - 1) / slice_rows, threads, [&](size_t slice) {
    const size_t begin = slice * slice_rows;
    task(rows.subspan(begin, std::min(slice_rows, rows.size() - begin)));
  });
}

}  // namespace mft
