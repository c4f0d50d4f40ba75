/*
 * Runs the teardown under a deadline and ends the process at once when needed.
 */
#include "main/entry/exit_bound.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

namespace entry {

bool wait_until(std::future<void>& done, ExitClock::time_point deadline) {
  return done.wait_until(deadline) == std::future_status::ready;
}

bool teardown_by(std::function<void()> teardown, ExitClock::time_point deadline, const WaitUntil& wait) {
  // The packaged_task carries an exception from teardown into the future.
  std::packaged_task<void()> task(std::move(teardown));
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  if (!wait(done, deadline)) {
    // Destroying a joinable std::thread would call std::terminate.
    thread.detach();  // still at work; the process ends without it
    return false;
  }
  thread.join();
  // Rethrows what teardown threw.
  done.get();
  return true;
}

void end_now(int status) {
  // _exit skips the stdio flush.
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace entry
