/*
 * Implements the system's revisit clock as a nonblocking, close-on-exec timerfd on the monotonic
 * clock: arm and disarm both rewrite one relative, one-shot deadline through set, and acknowledge
 * drains the expiration count so the descriptor stops being readable.
 */
#include "live/revisit_clock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/unique_fd.h"

namespace live {

namespace {

class TimerFdClock final : public RevisitClock {
 public:
  explicit TimerFdClock(platform::UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const override { return fd_.get(); }

  void arm(Duration delay) override {
    // A zero it_value would disarm the timer: the shortest delay is one nanosecond.
    const int64_t ns = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
    set(ns);
  }

  void disarm() override { set(0); }

  void acknowledge() override {
    uint64_t expirations;
    // Reads the eight-byte expiration count and retries only on EINTR; with nothing pending, the
    // nonblocking read fails with EAGAIN and the loop ends.
    while (::read(fd_.get(), &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
  }

 private:
  // it_interval stays zero, so the timer fires once: 1'500'000'000 ns gives 1 s and 500'000'000
  // ns.
  void set(int64_t ns) {
    struct itimerspec spec {};
    spec.it_value.tv_sec = ns / 1'000'000'000;
    spec.it_value.tv_nsec = ns % 1'000'000'000;
    ::timerfd_settime(fd_.get(), 0, &spec, nullptr);
  }

  platform::UniqueFd fd_;
};

}  // namespace

std::unique_ptr<RevisitClock> system_revisit_clock() {
  platform::UniqueFd fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!fd.valid()) return nullptr;
  return std::make_unique<TimerFdClock>(std::move(fd));
}

}  // namespace live
