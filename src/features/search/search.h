// The name search behind the main window's search box, and its summary reply.
//
// The hits are stored in the application state as the stored result set, never sent: the reply
// is a summary, and the pages fetch the rows they show page by page. The search holds `indexes`
// from before it reads the first index until after the result set is replaced (taking `results`
// inside it, in the lock order), so the stored references name rows of exactly the indexes it
// searched, and an index change that empties the set cannot slip in between. Two searches at
// once are serialised by that lock; the later one's hits replace the earlier one's. Replacing the
// set stops the content search that scans the set it replaces (state::replace_results): its hits
// would be for a set that is gone.
//
// Scope: an absent or empty list means every installed index; ids that name no installed index
// select nothing, and an id given twice selects its index once. Indexes are searched in root
// order (root_order.h), and their hits follow one another in that order before the hits are
// ordered (search_order.h).
// A query that asks for nothing (query_active.h) finds nothing and empties the stored set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"

namespace search {

struct SearchRequest {
  std::string query;
  bool include_system = false;                 // system rows pass
  bool use_alloc = false;                      // "bytes" and the size filters use allocated file sizes
  std::optional<std::vector<uint32_t>> scope;  // volume ids; absent or empty: every index
};

// The reply; its JSON keys follow the field order.
struct SearchOut {
  uint64_t total = 0;              // number of hits
  uint64_t bytes = 0;              // summed size of the file hits (folders never count)
  double elapsed_ms = 0.0;         // the whole command, on the monotonic clock
  uint64_t indexed = 0;            // files + dirs of the indexes in scope
  bool sorted = false;             // the hits are in one of the orders of search_order.h
  std::vector<std::string> roots;  // of the indexes in scope, in the order they were searched

  bool operator==(const SearchOut&) const = default;
};

void append_json(std::string& out, const SearchOut& summary);

// Runs the query, replaces the stored result set with its hits and answers the summary.
SearchOut search(state::AppState& state, const SearchRequest& request);

}  // namespace search
