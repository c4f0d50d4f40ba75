#include "features/search/quick_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "features/search/keyed_order.h"
#include "features/search/query_active.h"
#include "features/search/root_order.h"
#include "core/query/execute.h"
#include "core/query/parse.h"
#include "base/text/lower.h"

namespace search {

namespace {

// The first kQuickCandidates matching references, indexes in root order, rows ascending.
state::ResultSet collect_candidates(const state::AppState::IndexMap& indexes, const query::Spec& spec) {
  state::ResultSet refs;
  std::vector<uint32_t> rows;
  for (const InstalledIndex& installed : indexes_by_root(indexes)) {
    if (refs.size() == kQuickCandidates) break;
    rows.clear();
    query::execute_first(*installed.index, spec, kQuickCandidates - refs.size(), rows);
    for (uint32_t row : rows) refs.emplace_back(installed.vol, row);
  }
  return refs;
}

// The byte length of each reference's full path where it may be among the `rows` shortest, and
// SIZE_MAX for one that names nothing. Any other reference gets a number above the rows-th
// shortest length: its walk up the parent chain stops once its names outgrow the rows shortest
// paths seen so far, so the deep candidates of a common term cost a few steps each.
std::vector<size_t> path_lengths(const state::ResultSet& refs, const state::AppState::IndexMap& indexes,
                                 size_t rows) {
  std::vector<size_t> lengths;
  lengths.reserve(refs.size());
  std::priority_queue<size_t> shortest;  // the rows shortest lengths so far, the longest on top
  RefLookup lookup(indexes);
  for (Ref ref : refs) {
    const size_t cap = shortest.size() < rows ? SIZE_MAX : shortest.top();
    const mft::VolumeIndex* index = lookup.find(ref);
    const size_t length = index ? index->full_path_length(ref.second, cap) : SIZE_MAX;
    lengths.push_back(length);
    if (length > cap) continue;
    shortest.push(length);
    if (shortest.size() > rows) shortest.pop();
  }
  return lengths;
}

// Keeps the `rows` best references, in rank order: shortest full path first, then the lower-case
// paths byte-wise, then the order of collection (order_by_key keeps it for equal keys). Only a
// reference whose path is no longer than the rows-th shortest can be among them, so the full
// and lower-case paths are built for those alone.
void keep_best(state::ResultSet& refs, const state::AppState::IndexMap& indexes, size_t rows) {
  if (refs.size() > rows) {
    const std::vector<size_t> lengths = path_lengths(refs, indexes, rows);
    std::vector<size_t> sorted = lengths;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(rows - 1), sorted.end());
    const size_t longest_kept = sorted[rows - 1];
    size_t kept = 0;
    for (size_t i = 0; i < refs.size(); ++i)
      if (lengths[i] <= longest_kept) refs[kept++] = refs[i];
    refs.resize(kept);
  }

  using Key = std::pair<size_t, std::string>;
  const auto short_path_first = [](const mft::VolumeIndex& index, uint32_t row) {
    std::string path = index.full_path(row);
    return Key(path.size(), text::lower(path));
  };
  RefLookup lookup(indexes);
  order_by_key(refs, ref_key(lookup, short_path_first, Key(std::string::npos, std::string())));
  refs.resize(std::min(refs.size(), rows));
}

}  // namespace

size_t quick_row_limit(std::optional<uint64_t> limit) {
  if (!limit) return kQuickDefaultRows;
  return size_t(std::clamp<uint64_t>(*limit, 1, kQuickMaxRows));
}

std::vector<Hit> quick_search(state::AppState& state, std::string_view query, std::optional<uint64_t> limit) {
  const size_t rows = quick_row_limit(limit);
  const query::Spec spec = query::parse(query);  // system rows hidden, logical sizes
  std::vector<Hit> hits;
  if (!is_active(spec)) return hits;

  const auto indexes = state.indexes.lock();
  state::ResultSet refs = collect_candidates(*indexes, spec);
  keep_best(refs, *indexes, rows);
  HitReader reader(*indexes, false);
  reader.prepare(refs);
  for (Ref ref : refs)
    if (std::optional<Hit> hit = reader.read(ref)) hits.push_back(std::move(*hit));
  return hits;
}

}  // namespace search
