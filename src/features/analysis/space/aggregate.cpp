#include "features/analysis/space/aggregate.h"

#include <algorithm>
#include <atomic>

#include "features/analysis/space/parent_rows.h"
#include "core/mft/tree_levels.h"
#include "core/util/parallel_for.h"

namespace space {

namespace {

// A file reaches its own row and at most this many ancestors.
constexpr unsigned kMaxAncestors = 257;

void raise(int64_t& newest, int64_t mtime) {
  if (mtime > newest) newest = mtime;
}

// The same for a value that other threads raise at the same time.
void raise_shared(int64_t& newest, int64_t mtime) {
  std::atomic_ref<int64_t> shared(newest);
  for (int64_t seen = shared.load(std::memory_order_relaxed);
       mtime > seen && !shared.compare_exchange_weak(seen, mtime, std::memory_order_relaxed);) {
  }
}

void add_shared(uint64_t& sum, uint64_t bytes) { std::atomic_ref<uint64_t>(sum).fetch_add(bytes, std::memory_order_relaxed); }

}  // namespace

// Equivalent to climbing from every passing file, in two steps that touch far fewer rows: each
// file gives its values to its own row and to its folder (step 1 of its climb), on several
// threads; then each such folder climbs once with the sum of its files for the remaining 256
// steps. Millions of files then cost one climb per folder that directly holds one, not one per
// file. (The total is a sum of unsigned values, so the order of the additions does not matter.)
state::AggCache compute_aggregate(const mft::VolumeIndex& index, const std::vector<uint32_t>& parent_rows,
                                  const SpaceFilters& filters, int64_t now_ms) {
  const FileFilter filter(filters, now_ms);
  const size_t n = index.rows.size();
  const unsigned threads = mft::pass_threads(n);
  state::AggCache out;
  out.sizes = util::BigArray<uint64_t>(n);
  out.newest = util::BigArray<int64_t>(n);
  util::BigArray<uint8_t> holds_file(n);
  mft::for_slices(n, threads, [&](size_t begin, size_t end) {
    std::fill(out.sizes.begin() + begin, out.sizes.begin() + end, 0);
    std::fill(out.newest.begin() + begin, out.newest.begin() + end, state::kNoNewest);
    std::fill(holds_file.begin() + begin, holds_file.begin() + end, 0);
  });
  std::atomic<uint64_t> total{0};
  mft::for_slices(n, threads, [&](size_t begin, size_t end) {
    uint64_t slice_total = 0;
    for (size_t row = begin; row < end; ++row) {
      const mft::Entry& e = index.rows[row];
      if (e.deleted || e.is_dir || !filter.passes(e)) continue;
      slice_total += e.alloc;
      add_shared(out.sizes[row], e.alloc);
      raise_shared(out.newest[row], e.mtime);
      const uint32_t folder = parent_rows[row];
      if (folder == state::kNoParentRow) continue;
      add_shared(out.sizes[folder], e.alloc);
      raise_shared(out.newest[folder], e.mtime);
      std::atomic_ref<uint8_t>(holds_file[folder]).store(1, std::memory_order_relaxed);
    }
    total.fetch_add(slice_total, std::memory_order_relaxed);
  });
  out.total = total.load();

  // The direct sums are read before any climb adds to them.
  struct Direct {
    uint32_t row;
    uint64_t bytes;
    int64_t newest;
  };
  std::vector<Direct> folders;
  for (size_t row = 0; row < n; ++row)
    if (holds_file[row]) folders.push_back({uint32_t(row), out.sizes[row], out.newest[row]});
  holds_file = {};
  for (const Direct& folder : folders) {
    const mft::Entry& e = index.rows[folder.row];
    uint64_t own_file = 0;  // a damaged index may give a file children: its own bytes climbed in step 1
    if (!e.is_dir && !e.deleted && filter.passes(e)) own_file = e.alloc;
    uint32_t at = parent_rows[folder.row];
    for (unsigned steps = 2; at != state::kNoParentRow && steps <= kMaxAncestors; ++steps) {
      out.sizes[at] += folder.bytes - own_file;
      raise(out.newest[at], folder.newest);
      at = parent_rows[at];
    }
  }
  return out;
}

const state::AggCache& cached_aggregate(AggGuard& held, state::AppState& state, uint32_t vol,
                                        const mft::VolumeIndex& index, const SpaceFilters& filters,
                                        const Clock& clock) {
  const state::AggKey key{vol,
                          index.rows.size(),
                          index.change_stamp,
                          filters.older_days,
                          filters.younger_days,
                          filters.min_bytes};
  std::optional<state::AggCache>& cache = *held;
  if (cache && cache->key == key) return *cache;
  const ParentRows parents = cached_parent_rows(state, vol, index);
  cache.reset();  // the old vectors go before the new ones are made
  cache = compute_aggregate(index, *parents, filters, clock());
  cache->key = key;
  return *cache;
}

}  // namespace space
