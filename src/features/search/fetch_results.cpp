/*
 * Builds the rows of one window of the stored result set. The window's folders are prepared
 * together, then each reference is read in order; references that name no row are dropped.
 */
#include "features/search/fetch_results.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

namespace search {

std::vector<Hit> fetch_results(state::AppState& state, uint64_t offset, uint64_t count, bool use_alloc) {
  const auto indexes = state.indexes.lock_shared();
  const auto results = state.results.lock_shared();
  const state::ResultSet& refs = results->refs;
  std::vector<Hit> hits;
  if (offset >= refs.size()) return hits;
  // The window ends at the smallest of count, kMaxFetchRows and what remains, e.g. offset 990,
  // count 100, 1000 refs: end = 990 + min(100, 500, 10) = 1000.
  const uint64_t end = offset + std::min<uint64_t>({count, kMaxFetchRows, refs.size() - offset});
  hits.reserve(end - offset);
  HitReader reader(*indexes, use_alloc, kept_folder_paths(), results->version);
  reader.prepare(std::span(refs).subspan(offset, end - offset));
  for (uint64_t i = offset; i < end; ++i)
    if (std::optional<Hit> hit = reader.read(refs[i])) hits.push_back(std::move(*hit));
  return hits;
}

}  // namespace search
