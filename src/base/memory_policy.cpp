#include "base/memory_policy.h"

#include <malloc.h>

namespace memory_policy {

namespace {
// Large enough that the per-entry and per-path allocations of a walk stay in the arenas.
constexpr int kDirectMapBytes = 256 * 1024;
}  // namespace

void return_large_blocks_at_once() {
  // Fixing the mmap threshold also stops glibc from adjusting its trim threshold.
  (void)mallopt(M_MMAP_THRESHOLD, kDirectMapBytes);
}

void give_back_free_pages() { (void)malloc_trim(0); }

}  // namespace memory_policy
