// Gives a large block of memory that nothing has touched yet its pages, on several threads.
//
// The first write to each 4 KiB page of a new block waits for the kernel to find and clear the
// page. A block of hundreds of megabytes written by one thread (a long reply joined from parts
// written side by side) waits that way once a page, one page after another; the kernel fills
// the pages of distinct ranges at once when several threads ask it to (MADV_POPULATE_WRITE).
// Where the kernel does not know the advice, or memory is short, the pages come at first touch
// as before: the call only moves that wait.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/util/parallel_for.h"

namespace util {

inline void populate_pages(void* begin, size_t bytes, unsigned threads) {
#ifdef MADV_POPULATE_WRITE
  // Ranges of whole pages inside the block, a few per thread, so that no page outside it is
  // advised and uneven ranges balance.
  constexpr size_t kRange = size_t{8} << 20;
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes) / page * page;
  if (end <= first) return;
  const size_t ranges = (end - first + kRange - 1) / kRange;
  parallel_for(ranges, threads, [&](size_t i) {
    const uintptr_t at = first + i * kRange;
    ::madvise(reinterpret_cast<void*>(at), std::min<uintptr_t>(kRange, end - at), MADV_POPULATE_WRITE);
  });
#else
  (void)begin, (void)bytes, (void)threads;
#endif
}

}  // namespace util
