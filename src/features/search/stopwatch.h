// The elapsed time that a command reports, in milliseconds with fractions.
//
// Measured on the monotonic clock (CLOCK_MONOTONIC), which neither jumps with the wall clock nor
// advances while the machine sleeps. It cannot read earlier than its start, but an elapsed time
// is never negative even if it did.
#pragma once

#include <chrono>

namespace search {

class Stopwatch {
 public:
  double elapsed_ms() const {
    const auto elapsed = Clock::now() - start_;
    if (elapsed.count() < 0) return 0.0;
    return std::chrono::duration<double, std::milli>(elapsed).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
};

}  // namespace search
