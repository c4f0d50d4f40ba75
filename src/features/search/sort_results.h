// Re-sorting the stored result set in place, for the result list's column headers.
//
// The order is chosen by the exact key text: "mtime", "size" and "path"; anything else
// ("name", "", "Size") is the name order. The path order builds and lower-cases a full path
// for every reference, so above kMaxPathSortedRefs references it gives way to the name order,
// whose keys are read straight from the name blob; `applied` tells the page which order it got.
//
// Ascending sorts are stable: equal keys keep the order they had before the call. Descending
// is the ascending order reversed as a whole, so equal keys come out in the reverse of their
// previous order. A reference that names nothing any more (its volume forgotten, its row out of
// range) stays in the set with the neutral key: 0 for size and time (before later times, after
// negative ones), the empty text for path and name. Tombstoned rows keep their place and sort
// by the values they hold.
//
// The set is permuted, never added to, dropped from or replaced, so its version stays: work
// begun on it still refers to the same references. Holds `indexes` and then `results` from
// before the first key until after the reversal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/state/app_state.h"

namespace search {

inline constexpr size_t kMaxPathSortedRefs = 200'000;

// The reply; its JSON keys follow the field order.
struct SortOut {
  std::string_view applied;  // "mtime", "size", "path" or "name": the order actually used
  double elapsed_ms = 0.0;   // the locks' waits, the keys, the sort and the reversal

  bool operator==(const SortOut&) const = default;
};

void append_json(std::string& out, const SortOut& summary);

// use_alloc: the size order uses allocated file sizes; the other orders ignore it.
SortOut sort_results(state::AppState& state, std::string_view key, bool desc, bool use_alloc);

}  // namespace search
