// Reordering a large array without a second copy of it, on several threads.
//
// After permute_in_place(items, from, n, threads), items[k] holds what items[from[k]] held; `from`
// must be a permutation of [0, n). The items move along the permutation's cycles: at each
// position the item of the next position of its cycle moves in, so only one item per walk is
// kept aside. Reads and writes go to random places, so one thread waits on memory most of the
// time; several threads hide that wait, which is why the cycles are shared out.
//
// A thread claims every position it writes (one byte per position, claimed once), so that
// threads can follow different arcs of one cycle at the same time. A walk starts at a free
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
    for (size_t i = slice * kSlice; i < std::min(n, (slice + 1) * kSlice); ++i) {
      // A fixed point is nobody else's next position, so it needs no claim.
      if (from[i] == i || !claim(uint32_t(i))) continue;
      const T item = items[i];
      uint32_t at = uint32_t(i);
      for (;;) {
        const uint32_t next = from[at];
        if (next == i) {
          items[at] = item;
          break;
        }
        if (!claim(next)) {
          my_seams.push_back({at, next});
          my_kept.push_back({uint32_t(i), item});
          break;
        }
        items[at] = items[next];
        at = next;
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
