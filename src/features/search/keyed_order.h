// Reordering the references of a result set by one key per reference.
//
// Every order here is stable: references with equal keys keep the order they had, and the set is
// reordered in place, with no second copy of it. The generic order pairs each key with the
// reference's position and sorts the pairs by (key, position); positions are unique, so an
// unstable sort gives the stable order. The set is then permuted one cycle at a time.
//
// The orders of the result list run over up to millions of references under both state locks,
// so their two key kinds have sorts of their own:
// - numeric keys: a least-significant-byte radix sort, stable by itself, that skips the bytes
//   every key shares, each pass counted and moved by the key threads (ref_keys.h) a slice each.
//   Each pair carries its reference, so the sorted set is written back in one sequential pass
//   instead of a permutation that jumps around the set. It takes one scratch buffer the size of
//   the pairs for the call. Pairs and scratch sit on huge pages: on the virtual machines we
//   measured, first touching 16 MiB of fresh 4 KiB pages took longer than the sort itself;
// - text keys: the same radix sort over the first seven bytes after the prefix that all keys
//   share; then each run of keys equal so far is sorted by its next seven bytes, and so on until
//   the keys differ or end. Each level reads a key's bytes once, and every comparison is between
//   two numbers in the pairs, never between texts, which lie scattered over the name blob. Runs
//   of equal names, common on a disk, end as soon as the names do. The sorted set is then
//   gathered through the pairs rather than permuted cycle by cycle: over a million references
//   the cycles' chains of dependent cache misses took most of the time.
// Any other key type (quick search ranks at most a few thousand references) takes the generic
// order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/app_state.h"

namespace search {

template <typename Key>
using Keyed = std::pair<Key, size_t>;  // (key, position before the sort)

// Puts the reference that stood at sorted[i].second at place i, for every i. Each place is
// visited once: a filled place is marked by pointing at itself.
template <typename Pairs>
void permute_to(state::ResultSet& refs, Pairs& sorted) {
  for (size_t start = 0; start < refs.size(); ++start) {
    if (sorted[start].second == start) continue;
    const auto held = refs[start];
    size_t place = start;
    for (size_t from = sorted[place].second; from != start; from = sorted[place].second) {
      refs[place] = refs[from];
      sorted[place].second = place;
      place = from;
    }
    refs[place] = held;
    sorted[place].second = place;
  }
}

// Sorts refs ascending by key_of(ref); equal keys keep their order.
template <typename KeyOf>
void order_by_key(state::ResultSet& refs, KeyOf key_of) {
  using Key = decltype(key_of(refs.front()));
  std::vector<Keyed<Key>> keyed;
  keyed.reserve(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) keyed.emplace_back(key_of(refs[i]), i);
  std::sort(keyed.begin(), keyed.end());
  permute_to(refs, keyed);
}

// Sorts refs ascending by keys[i], the key of refs[i]; equal keys keep their order.
void order_by_keys(state::ResultSet& refs, std::span<const uint64_t> keys);
// The same for texts compared byte-wise, a proper prefix first.
void order_by_keys(state::ResultSet& refs, std::span<const std::string_view> keys);
void order_by_keys(state::ResultSet& refs, std::span<const std::string> keys);

}  // namespace search
