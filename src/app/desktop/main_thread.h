// The thread that owns the desktop toolkit, as other threads reach it: jobs posted to it run
// there, one after another, in the order they were posted.
#pragma once

#include <functional>

namespace desktop {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `job`. False once the main loop has ended: the job is then dropped without running.
  // A job still queued when the loop ends is dropped too (destroyed unrun), so whoever waits on
  // something the job holds learns that it will never run.
  virtual bool post(std::function<void()> job) = 0;
};

}  // namespace desktop
