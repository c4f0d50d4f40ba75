// What paces the second looks at the folders a stream could not watch: a descriptor that the run
// loop waits on, readable once the delay of the last arm() has passed.
//
// The system's clock is a timerfd on the monotonic clock. Tests put a clock of their own in its
// place, whose time moves only when the test moves it, so a test of "after the interval" waits
// for the state it needs, never for the interval itself.
//
// Invariants: arm() replaces the deadline before it; acknowledge() takes a readiness back, so the
// descriptor is readable again only after the next arm() and its delay; disarm() leaves none.
// All three are called on the loop's thread.
#pragma once

#include <chrono>
#include <memory>

namespace live {

class RevisitClock {
 public:
  using Duration = std::chrono::steady_clock::duration;

  virtual ~RevisitClock() = default;
  virtual int fd() const = 0;
  virtual void arm(Duration delay) = 0;
  virtual void disarm() = 0;
  virtual void acknowledge() = 0;
};

// A timerfd on CLOCK_MONOTONIC; null when the kernel gives none.
std::unique_ptr<RevisitClock> system_revisit_clock();

}  // namespace live
