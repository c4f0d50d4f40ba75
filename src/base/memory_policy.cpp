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

}  // namespace memory_policy
