// Timing helpers of the scan benchmarks: the monotonic clock in seconds, and medians of runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench_timing {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench_timing
