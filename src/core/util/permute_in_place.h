// Reordering a large array without a second copy of it, on several threads.
//
// After permute_in_place(items, from, n, threads), items[k] holds what items[from[k]] held; `from`
// must be a permutation of [0, n). The items move along the permutation's cycles: at each
// position the item of the next position of its cycle moves in, so only one item per walk is
// kept aside. Reads and writes go to random places, so one walk waits on memory most of the
// time; the cycles are shared out to several threads, each of which keeps several walks going in
// turn, so that those waits overlap.
//
// A walk claims every position it writes (one byte per position, claimed once), so that walks
// can follow different arcs of one cycle at the same time. A walk starts at a free
// position, keeps the item found there, and goes on while it can claim the next position. When
// that position is already claimed, it is another walk's start: every other claimed position was
// reached from its predecessor, which the walk at hand owns. The start's kept item is what
// belongs at the last position of the walk; the pair (a seam) is noted and filled in once every
// thread is done. A walk that comes back to its own start closed a whole cycle alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

#include "core/util/parallel_for.h"

namespace util {

template <typename T>
void permute_in_place(T* items, const uint32_t* from, size_t n, unsigned threads) {
  static_assert(std::is_trivially_copyable_v<T>);
  struct Kept {
    uint32_t start;
    T item;
  };
  struct Seam {
    uint32_t at, start;  // items[at] gets the item kept at start
  };
  std::vector<uint8_t> claimed(n, 0);
  auto claim = [&](uint32_t at) {
    std::atomic_ref<uint8_t> flag(claimed[at]);
    return flag.load(std::memory_order_relaxed) == 0 && flag.exchange(1, std::memory_order_relaxed) == 0;
  };
  std::mutex mutex;
  std::vector<Kept> kept;
  std::vector<Seam> seams;
  constexpr size_t kSlice = 1 << 14;
  util::parallel_for((n + kSlice - 1) / kSlice, threads, [&](size_t slice) {
    std::vector<Kept> my_kept;
    std::vector<Seam> my_seams;
    // A walk's next step reads from, claimed and items at positions found one step before: each
    // thread keeps several walks going in turn, and a walk fetches what its next step reads as it
    // takes a step, so that the waits of all its walks for memory overlap.
    struct Walk {
      uint32_t start, at, next;
      T item;
    };
    auto fetch_next = [&](Walk& w) {
      w.next = from[w.at];
      __builtin_prefetch(items + w.next);
      __builtin_prefetch(claimed.data() + w.next);
    };
    size_t next_free = slice * kSlice;
    const size_t end = std::min(n, (slice + 1) * kSlice);
    // Starts a walk at the next free position of the slice; false when none is left.
    auto begin_walk = [&](Walk& w) {
      for (; next_free < end; ++next_free) {
        // A fixed point is nobody else's next position, so it needs no claim.
        if (from[next_free] == next_free || !claim(uint32_t(next_free))) continue;
        w.start = w.at = uint32_t(next_free++);
        w.item = items[w.at];
        fetch_next(w);
        return true;
      }
      return false;
    };
    // Moves a walk one position on; false once it has ended.
    auto step = [&](Walk& w) {
      if (w.next == w.start) {
        items[w.at] = w.item;
        return false;
      }
      if (!claim(w.next)) {
        my_seams.push_back({w.at, w.next});
        my_kept.push_back({w.start, w.item});
        return false;
      }
      items[w.at] = items[w.next];
      w.at = w.next;
      fetch_next(w);
      return true;
    };
    constexpr size_t kWalks = 16;
    Walk walks[kWalks];
    size_t going = 0;
    while (going < kWalks && begin_walk(walks[going])) ++going;
    while (going > 0) {
      for (size_t k = 0; k < going;) {
        if (step(walks[k]) || begin_walk(walks[k])) ++k;
        else walks[k] = walks[--going];
      }
    }
    if (my_seams.empty()) return;
    std::lock_guard lock(mutex);
    kept.insert(kept.end(), my_kept.begin(), my_kept.end());
    seams.insert(seams.end(), my_seams.begin(), my_seams.end());
  });
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.start < b.start; });
  for (const Seam& seam : seams) {
    auto it = std::lower_bound(kept.begin(), kept.end(), seam.start,
                               [](const Kept& k, uint32_t start) { return k.start < start; });
    items[seam.at] = it->item;
  }
}

}  // namespace util
