/*
 * Re-sorts the stored result set in place. sort_results locks the indexes and then the results,
 * and picks an order from the key text and the set's size. It sorts ascending by keys that
 * ref_keys reads for each reference, then reverses the whole set when the sort is descending. The
 * reply names the order used and the time taken.
 */
#include "features/search/sort_results.h"

#include <algorithm>
#include <string>

#include "app/reply/json.h"
#include "features/search/keyed_order.h"
#include "features/search/ref_keys.h"
#include "features/search/sort_keys.h"
#include "features/search/stopwatch.h"

namespace search {

namespace {

enum class Order { kTime, kSize, kPath, kName };

// Only the exact texts match. A "path" key falls back to the name order above the limit: 200,001
// references with key "path" sort by name.
Order choose_order(std::string_view key, size_t refs) {
  if (key == "mtime") return Order::kTime;
  if (key == "size") return Order::kSize;
  if (key == "path" && refs <= kMaxPathSortedRefs) return Order::kPath;
  return Order::kName;
}

std::string_view order_name(Order order) {
  switch (order) {
    case Order::kTime:
      return "mtime";
    case Order::kSize:
      return "size";
    case Order::kPath:
      return "path";
    case Order::kName:
      return "name";
  }
  return "name";
}

// Each case gives ref_keys the neutral key that a reference naming nothing receives: time 0, size
// 0, or the empty text.
void sort_ascending(state::ResultSet& refs, const state::AppState::IndexMap& indexes, Order order, bool use_alloc) {
  switch (order) {
    case Order::kTime:
      order_by_keys(refs, ref_keys(refs, indexes, time_key, time_key_of(0)));
      return;
    case Order::kSize: {
      const auto size = [use_alloc](const mft::VolumeIndex& index, uint32_t row) {
        return size_key(index, row, use_alloc);
      };
      order_by_keys(refs, ref_keys(refs, indexes, size, uint64_t{0}));
      return;
    }
    case Order::kPath:
      order_by_keys(refs, ref_keys(refs, indexes, path_key, std::string()));
      return;
    case Order::kName:
      order_by_keys(refs, ref_keys(refs, indexes, name_key, std::string_view()));
      return;
  }
}

}  // namespace

void append_json(std::string& out, const SortOut& summary) {
  reply::Object object(out);
  object.field("applied", summary.applied).field("elapsed_ms", summary.elapsed_ms);
  object.close();
}

SortOut sort_results(state::AppState& state, std::string_view key, bool desc, bool use_alloc) {
  const Stopwatch clock;
  auto indexes = state.indexes.lock();
  auto results = state.results.lock();
  state::ResultSet& refs = results->refs;

  SortOut out;
  const Order order = choose_order(key, refs.size());
  out.applied = order_name(order);
  // With 0 or 1 reference there is nothing to order, and the reversal below then changes nothing
  // either.
  if (refs.size() >= 2) sort_ascending(refs, *indexes, order, use_alloc);
  if (desc) std::reverse(refs.begin(), refs.end());
  out.elapsed_ms = clock.elapsed_ms();
  return out;
}

}  // namespace search
