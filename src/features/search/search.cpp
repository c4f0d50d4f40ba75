/*
 * Runs the name search: parses the query with the caller's flags, walks the in-scope indexes in
 * root order under the indexes lock, gathers each one's matching rows as references while summing
 * counts, roots and file bytes, then orders the hits and swaps them into the stored result set
 * before releasing the lock. The elapsed time spans the whole call.
 */
#include "features/search/search.h"

#include <algorithm>
#include <utility>

#include "app/reply/json.h"
#include "features/search/query_active.h"
#include "features/search/root_order.h"
#include "features/search/search_order.h"
#include "features/search/stopwatch.h"
#include "app/state/index_set.h"
#include "core/query/execute.h"
#include "core/query/parse.h"

namespace search {

namespace {

// Absent or empty admits every volume; otherwise a linear scan of the listed ids.
bool in_scope(const std::optional<std::vector<uint32_t>>& scope, uint32_t vol) {
  return !scope || scope->empty() || std::find(scope->begin(), scope->end(), vol) != scope->end();
}

// Summed sizes of the file rows among these: alloc with use_alloc, else the logical size.
uint64_t file_bytes(const mft::VolumeIndex& index, const std::vector<uint32_t>& rows, bool use_alloc) {
  uint64_t bytes = 0;
  for (uint32_t row : rows) {
    const mft::Entry& e = index.rows[row];
    if (!e.is_dir) bytes += use_alloc ? e.alloc : e.size;
  }
  return bytes;
}

}  // namespace

void append_json(std::string& out, const SearchOut& summary) {
  reply::Object object(out);
  object.field("total", summary.total)
      .field("bytes", summary.bytes)
      .field("elapsed_ms", summary.elapsed_ms)
      .field("indexed", summary.indexed)
      .field("sorted", summary.sorted)
      .field("roots", summary.roots);
  object.close();
}

SearchOut search(state::AppState& state, const SearchRequest& request) {
  const Stopwatch clock;
  query::Spec spec = query::parse(request.query);
  spec.include_system = request.include_system;
  spec.size_on_disk = request.use_alloc;
  const bool active = is_active(spec);

  SearchOut out;
  state::ResultSet hits;
  auto indexes = state.indexes.lock();
  std::vector<uint32_t> rows;
  for (const InstalledIndex& installed : indexes_by_root(*indexes)) {
    if (!in_scope(request.scope, installed.vol)) continue;
    const mft::VolumeIndex& index = *installed.index;
    out.indexed += index.files + index.dirs;
    out.roots.push_back(index.root);
    // An inactive query still counts the index and records its root, so the summary reports what
    // was in scope even with no hits.
    if (!active) continue;
    rows.clear();
    query::execute(index, spec, rows);
    out.bytes += file_bytes(index, rows, request.use_alloc);
    hits.reserve(hits.size() + rows.size());
    for (uint32_t row : rows) hits.emplace_back(installed.vol, row);
  }
  out.total = hits.size();
  out.sorted = order_hits(hits, *indexes, spec);
  // `results` is locked while `indexes` is still held, so no index change can empty the set
  // between ordering and storing.
  state::replace_results(*state.results.lock(), std::move(hits));
  indexes.unlock();

  out.elapsed_ms = clock.elapsed_ms();
  return out;
}

}  // namespace search
