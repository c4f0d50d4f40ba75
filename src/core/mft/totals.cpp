#include "core/mft/totals.h"

#include <algorithm>

#include "core/util/big_array.h"
#include "core/util/parallel_for.h"

namespace mft {

namespace {
constexpr size_t kChunkRows = 1 << 16;
}  // namespace

// Sums gather per row first (one array add per level) and move to dir_sizes once per folder.
void recount_totals(VolumeIndex& ix, unsigned threads) {
  const Rows& rows = ix.rows;
  ix.files = ix.dirs = ix.total_bytes = 0;
  ix.dir_sizes.clear();

  const size_t chunks = (rows.size() + kChunkRows - 1) / kChunkRows;
  util::BigArray<uint32_t> parent_row(rows.size());
  util::parallel_for(chunks, threads, [&](size_t chunk) {
    const size_t end = std::min(rows.size(), (chunk + 1) * kChunkRows);
    for (size_t i = chunk * kChunkRows; i < end; ++i) parent_row[i] = ix.frn_index.find(rows[i].parent);
  });
  util::BigVector<uint64_t> below(rows.size(), 0);
  uint64_t below_root = 0;

  for (uint32_t i = 0; i < rows.size(); ++i) {
    const Entry& e = rows[i];
    if (e.deleted) continue;
    if (e.is_dir) {
      ++ix.dirs;
      continue;
    }
    ++ix.files;
    ix.total_bytes += e.alloc;
    if (e.alloc == 0) continue;
    uint64_t folder = e.parent;
    uint32_t row = parent_row[i];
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
      row = parent_row[row];
    }
  }

  ix.dir_sizes.reserve(ix.dir_sizes.size() + ix.dirs + 1);
  if (below_root) ix.dir_sizes[kRootFrn] += below_root;
  for (uint32_t i = 0; i < rows.size(); ++i)
    if (below[i]) ix.dir_sizes[rows[i].frn] += below[i];
}

}  // namespace mft
