// The sort key of every reference of a result set, computed once each, on several threads.
//
// A key costs a row lookup in an index of millions of rows, and often a folder aggregate or a
// walk up the parent chain, each a cache miss or several; for a million references that is most
// of a sort's time, so large sets split the work over the query's pooled threads (part_pool.h),
// each part with its own lookup. The row keys only read the indexes, which the caller holds
// locked for the whole call. The keys sit on huge pages, like the sort's pairs (keyed_order.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/util/parallel_for.h"
#include "features/search/ref_lookup.h"
#include "core/query/part_pool.h"
#include "core/query/row_parts.h"
#include "core/util/huge_page_allocator.h"

namespace search {

// Below this many references one thread is quicker than waking the pool.
inline constexpr size_t kRefsPerKeyThread = 16'384;

inline size_t key_threads(size_t refs) {
  return std::clamp<size_t>(refs / kRefsPerKeyThread, 1, util::worker_count(unsigned(query::kMaxJobThreads)));
}

// keys[i] = row_key(index, row) for the row refs[i] names, or `missing` when it names nothing.
template <typename Key, typename RowKey>
util::BigVector<Key> ref_keys(const state::ResultSet& refs, const state::AppState::IndexMap& indexes, RowKey row_key,
                              Key missing) {
  util::BigVector<Key> keys(refs.size());
  const size_t threads = key_threads(refs.size());
  const std::vector<query::RowRange> parts = query::split_count(refs.size(), threads * 4);
  query::run_parts(parts.size(), threads, [&](size_t part) {
    RefLookup lookup(indexes);
    const auto key_of = ref_key(lookup, row_key, missing);
    for (size_t i = parts[part].begin; i < parts[part].end; ++i) keys[i] = key_of(refs[i]);
  });
  return keys;
}

}  // namespace search
