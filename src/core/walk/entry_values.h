// The values of a folder entry as rows store them, from the system's records.
//
// Times are ms since 1970-01-01 UTC. The bulk read keeps times before 1970 as negative values;
// the ordinary listing stores 0 for them, as for a time it cannot convert. Conversions saturate
// instead of wrapping, so a corrupt or far-future value never turns into a plausible one.
// Devices are compared between statx and stat records, so both go through one encoding.
#pragma once

#include <sys/sysmacros.h>

#include <cstdint>
#include <limits>

namespace walk {

// seconds * 1000 + nanoseconds / 1,000,000, each step saturating at the i64 limits.
constexpr int64_t mtime_ms(int64_t seconds, int64_t nanoseconds) {
  int64_t ms;
  if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms))
    return seconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  int64_t sum;
  if (__builtin_add_overflow(ms, nanoseconds / 1'000'000, &sum))
    return nanoseconds < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return sum;
}

// mtime_ms, but 0 for a time before 1970 or with nanoseconds outside 0..999,999,999.
constexpr int64_t mtime_ms_since_1970(int64_t seconds, int64_t nanoseconds) {
  if (seconds < 0 || nanoseconds < 0 || nanoseconds > 999'999'999) return 0;
  return mtime_ms(seconds, nanoseconds);
}

// Allocated bytes of a count of 512-byte blocks, saturating.
constexpr uint64_t blocks_to_bytes(uint64_t blocks) {
  uint64_t bytes;
  return __builtin_mul_overflow(blocks, uint64_t{512}, &bytes) ? std::numeric_limits<uint64_t>::max() : bytes;
}

inline uint64_t device_id(unsigned major_number, unsigned minor_number) {
  return makedev(major_number, minor_number);
}

}  // namespace walk
