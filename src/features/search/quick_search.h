// The quick-search panel's answer: a few rows for what the user is typing, best first.
//
// It runs the same query language and execution as the name search, but over every installed
// index, never with system rows, and without touching the stored result set. At most
// kQuickCandidates references are collected, from the indexes in root order (root_order.h) and
// their rows in index order; collecting stops there, in the middle of an index if need be, and
// no later index is searched. That cap bounds the ranking, which counts one full path's length
// per candidate whatever the query matches, and builds and lower-cases the paths only of the
// candidates no longer than the last row kept. The ranking puts the shortest full paths first
// (byte length of the path as stored), then the lower-case paths byte-wise, then the order of
// collection; only the kept rows become Hits.
//
// A query that asks for nothing answers no rows without taking any lock. Otherwise `indexes` is
// held from the first search to the last Hit, so every row comes from one state of its index;
// `results` is never taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "features/search/hit.h"
#include "app/state/app_state.h"

namespace search {

inline constexpr size_t kQuickCandidates = 2'000;
inline constexpr size_t kQuickDefaultRows = 12;
inline constexpr size_t kQuickMaxRows = 50;

// How many rows a call answers at most: kQuickDefaultRows when absent, 1 for 0, else the limit
// but no more than kQuickMaxRows.
size_t quick_row_limit(std::optional<uint64_t> limit);

// Hit sizes are logical for files and the subtree aggregate for folders.
std::vector<Hit> quick_search(state::AppState& state, std::string_view query, std::optional<uint64_t> limit);

}  // namespace search
