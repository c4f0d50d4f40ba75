// A revisit clock whose time moves only when the test moves it: the stream's revisit is due once
// the test has advanced the clock past the delay of the stream's last arm.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>

#include "live/revisit_clock.h"

namespace live_testing {

class ManualRevisits {
 public:
  using Duration = live::RevisitClock::Duration;

  // The clock for the stream; this object keeps moving its time.
  std::unique_ptr<live::RevisitClock> clock() const { return std::make_unique<Clock>(shared_); }

  // From the test's thread.
  void advance(Duration by) const {
    std::lock_guard lock(shared_->mutex);
    shared_->now += by;
    shared_->fire_if_due();
  }

  // Whether the stream has a revisit armed (the folders it does not follow are paced).
  bool armed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->due.has_value();
  }

 private:
  struct Shared {
    std::mutex mutex;
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Duration now{};
    std::optional<Duration> due;
    ~Shared() { ::close(fd); }
    void fire_if_due() {
      if (!due || now < *due) return;
      due.reset();
      ::eventfd_write(fd, 1);
    }
  };

  class Clock final : public live::RevisitClock {
   public:
    explicit Clock(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    int fd() const override { return shared_->fd; }
    void arm(Duration delay) override {
      std::lock_guard lock(shared_->mutex);
      shared_->due = shared_->now + delay;
      shared_->fire_if_due();
    }
    void disarm() override {
      std::lock_guard lock(shared_->mutex);
      shared_->due.reset();
    }
    void acknowledge() override {
      eventfd_t ignored;
      ::eventfd_read(shared_->fd, &ignored);
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace live_testing
