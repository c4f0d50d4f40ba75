// The order in which the name search stores its hits.
//
// The query itself says what the user is after: with a lower size bound the largest hits come
// first, else with a time bound the newest, else the hits go in path order - but only up to
// kMaxPathSortedHits of them, since each needs its full path built and lower-cased. Above that,
// and with no hits, they keep the order the search found them in (indexes by root, rows
// ascending). Equal keys keep that order in every case. An upper size bound alone does not
// sort by size: it asks for small files, and largest first would not serve it.
#pragma once

#include <cstddef>

#include "app/state/app_state.h"
#include "core/query/parsed_query.h"

namespace search {

inline constexpr size_t kMaxPathSortedHits = 10'000;

// Orders the hits, which all name rows of `indexes` (the caller holds the lock). Answers whether
// they were put in one of the three orders: always with a lower size bound, even with no hits;
// otherwise only when there is at least one hit (a single hit counts as sorted).
bool order_hits(state::ResultSet& hits, const state::AppState::IndexMap& indexes, const query::Spec& spec);

}  // namespace search
