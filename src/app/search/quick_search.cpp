/*
 * Answers a quick search: it parses the query, collects up to kQuickCandidates matches across the
 * installed indexes in root order, ranks them shortest path first, cuts them to the row limit and
 * turns them into hits. All of this runs under one hold of `indexes`, so the references stay
 * valid.
 */
#include "app/search/quick_search.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/search/keyed_order.h"
#include "app/search/query_active.h"
#include "app/search/root_order.h"
#include "core/query/execute.h"
#include "core/query/parse.h"
#include "core/text/lower.h"

namespace search {

namespace {

// The first kQuickCandidates matching references, indexes in root order, rows ascending.
state::ResultSet collect_candidates(const state::AppState::IndexMap& indexes, const query::Spec& spec) {
  state::ResultSet refs;
  std::vector<uint32_t> rows;
  for (const InstalledIndex& installed : indexes_by_root(indexes)) {
    // Each index is asked only for the places still free: with 40 references found, it asks for
    // kQuickCandidates - 40 more.
    if (refs.size() == kQuickCandidates) break;
    rows.clear();
    query::execute_first(*installed.index, spec, kQuickCandidates - refs.size(), rows);
    for (uint32_t row : rows) refs.emplace_back(installed.vol, row);
  }
  return refs;
}

// Shortest full path first, then the lower-case paths byte-wise; order_by_key keeps the order
// of collection for equal keys.
void rank(state::ResultSet& refs, const state::AppState::IndexMap& indexes) {
  using Key = std::pair<size_t, std::string>;
  const auto short_path_first = [](const mft::VolumeIndex& index, uint32_t row) {
    std::string path = index.full_path(row);
    return Key(path.size(), text::lower(path));
  };
  RefLookup lookup(indexes);
  // The fallback key has npos as its length, so it sorts after every real path.
  order_by_key(refs, ref_key(lookup, short_path_first, Key(std::string::npos, std::string())));
}

}  // namespace

size_t quick_row_limit(std::optional<uint64_t> limit) {
  if (!limit) return kQuickDefaultRows;
  // A missing limit takes the default, 0 becomes 1, and anything above kQuickMaxRows becomes that
  // maximum.
  return size_t(std::clamp<uint64_t>(*limit, 1, kQuickMaxRows));
}

std::vector<Hit> quick_search(state::AppState& state, std::string_view query, std::optional<uint64_t> limit) {
  const size_t rows = quick_row_limit(limit);
  const query::Spec spec = query::parse(query);  // system rows hidden, logical sizes
  std::vector<Hit> hits;
  if (!is_active(spec)) return hits;

  const auto indexes = state.indexes.lock();
  state::ResultSet refs = collect_candidates(*indexes, spec);
  rank(refs, *indexes);
  // Every candidate is ranked before the cut, so the shortest paths win, not the first ones found.
  refs.resize(std::min(refs.size(), rows));
  for (Ref ref : refs)
    if (std::optional<Hit> hit = result_to_hit(*indexes, false, ref)) hits.push_back(std::move(*hit));
  return hits;
}

}  // namespace search
