#include "base/memory_policy.h"

#include <malloc.h>

namespace memory_policy {

namespace {
// Large enough that the per-entry and per-path allocations of a walk stay in the arenas.
constexpr int kDirectMapBytes = 256 * 1024;
// What an arena grows by beyond a request: glibc's default of 128 KiB stays at the top of every
// thread's arena for the process's life (trimming keeps it), about 1 MiB over the threads of a
// served program; blocks above the mmap threshold never grow an arena anyway.
constexpr int kArenaTopPadBytes = 16 * 1024;
}  // namespace

void return_large_blocks_at_once() {
  // Fixing the mmap threshold also stops glibc from adjusting its trim threshold.
  (void)mallopt(M_MMAP_THRESHOLD, kDirectMapBytes);
  (void)mallopt(M_TOP_PAD, kArenaTopPadBytes);
}

void give_back_free_pages() { (void)malloc_trim(0); }

}  // namespace memory_policy
