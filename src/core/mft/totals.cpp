#include "core/mft/totals.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>

#include "core/util/big_array.h"
#include "core/util/parallel_for.h"

namespace mft {

namespace {

struct Counts {
  uint64_t files = 0, dirs = 0, bytes = 0;
};

void count_row(const Entry& e, Counts& c) {
  if (e.deleted) return;
  if (e.is_dir) {
    ++c.dirs;
  } else {
    ++c.files;
    c.bytes += e.alloc;
  }
}

uint64_t own_alloc(const Entry& e) { return e.deleted || e.is_dir ? 0 : e.alloc; }

util::BigArray<uint64_t> zeroed(size_t n, unsigned threads) {
  util::BigArray<uint64_t> a(n);
  util::parallel_for((n + kSliceRows - 1) / kSliceRows, threads, [&](size_t chunk) {
    std::fill(a.begin() + chunk * kSliceRows, a.begin() + std::min(n, (chunk + 1) * kSliceRows), 0);
  });
  return a;
}

// The definition: each live file with a non-zero alloc climbs its chain, one row at a time.
// Folders outside the index get their entries in dir_sizes as the climbs reach them.
FolderSums climb_sums(VolumeIndex& ix, const TreeLevels& levels, unsigned threads) {
  const Rows& rows = ix.rows;
  util::BigArray<uint64_t> below = zeroed(rows.size(), threads);
  uint64_t below_root = 0;
  Counts c;
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const Entry& e = rows[i];
    count_row(e, c);
    if (own_alloc(e) == 0) continue;
    uint64_t folder = e.parent;
    uint32_t row = levels.parent[i];
    for (unsigned credited = 1;; ++credited) {
      if (folder == kRootFrn) {
        below_root += e.alloc;
        break;
      }
      if (row == FrnMap::kNone) {  // a folder outside the index still gets its entry
        ix.dir_sizes[folder] += e.alloc;
        break;
      }
      below[row] += e.alloc;
      if (credited == kMaxClimb) break;
      folder = rows[row].parent;
      row = levels.parent[row];
    }
  }
  return FolderSums{c.files, c.dirs, c.bytes, below_root, std::move(below)};
}

// Children-first: the leaves hand their own alloc up first, all at once, then the rows with
// children one level at a time, deepest first; when a level starts, every row in it has received
// the sums of all its children, so it hands its own total up to its parent. Additions commute,
// so the sums equal the climbs' whenever no climb is cut, which bounded levels promise. False,
// leaving the index alone, when some sum reaches a folder outside the index: the order in which
// such folders enter dir_sizes is the climbs' row order, which this pass does not follow.
std::optional<FolderSums> level_sums(const VolumeIndex& ix, const TreeLevels& levels, unsigned threads) {
  util::BigArray<uint64_t> below = zeroed(ix.rows.size(), threads);
  std::atomic<uint64_t> files{0}, dirs{0}, bytes{0}, below_root{0};
  std::atomic<bool> stray{false};
  // Adds the total of `row` to its parent's; answers what went to the root instead.
  auto hand_up = [&](uint32_t row, uint64_t total) -> uint64_t {
    if (total == 0) return 0;
    const uint32_t parent = levels.parent[row];
    if (parent != FrnMap::kNone) {
      std::atomic_ref<uint64_t>(below[parent]).fetch_add(total, std::memory_order_relaxed);
    } else if (ix.rows[row].parent == kRootFrn) {
      return total;
    } else {
      stray.store(true, std::memory_order_relaxed);
    }
    return 0;
  };
  for_slices(ix.rows.size(), threads, [&](size_t begin, size_t end) {
    Counts c;
    uint64_t to_root = 0;
    for (size_t row = begin; row < end; ++row) {
      const Entry& e = ix.rows[row];
      count_row(e, c);
      if (!levels.has_children[row]) to_root += hand_up(uint32_t(row), own_alloc(e));
    }
    files += c.files;
    dirs += c.dirs;
    bytes += c.bytes;
    below_root += to_root;
  });
  for (size_t d = levels.levels(); d-- > 0;) {
    for_level_slices(levels, d, threads, [&](std::span<const uint32_t> slice) {
      uint64_t to_root = 0;
      for (uint32_t row : slice) to_root += hand_up(row, own_alloc(ix.rows[row]) + below[row]);
      below_root += to_root;
    });
  }
  if (stray) return std::nullopt;
  return FolderSums{files, dirs, bytes, below_root, std::move(below)};
}

}  // namespace

FolderSums sum_folders(VolumeIndex& ix, const TreeLevels& levels, unsigned threads) {
  ix.dir_sizes.clear();
  if (levels.bounded)
    if (std::optional<FolderSums> sums = level_sums(ix, levels, threads)) return std::move(*sums);
  return climb_sums(ix, levels, threads);
}

// The per-row sums go into dir_sizes in row order, after the entries the climbs made, so that
// the map's layout is the same whichever pass found the sums.
void publish_totals(VolumeIndex& ix, const FolderSums& sums) {
  ix.files = sums.files;
  ix.dirs = sums.dirs;
  ix.total_bytes = sums.bytes;
  ix.dir_sizes.reserve(ix.dir_sizes.size() + ix.dirs + 1);
  if (sums.below_root) ix.dir_sizes[kRootFrn] += sums.below_root;
  for (uint32_t i = 0; i < ix.rows.size(); ++i)
    if (sums.below[i]) ix.dir_sizes[ix.rows[i].frn] += sums.below[i];
}

void recount_totals(VolumeIndex& ix, unsigned threads) { recount_totals(ix, build_tree_levels(ix, threads), threads); }

void recount_totals(VolumeIndex& ix, const TreeLevels& levels, unsigned threads) {
  publish_totals(ix, sum_folders(ix, levels, threads));
}

}  // namespace mft
