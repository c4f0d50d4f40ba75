// The bound on the end of a run: once the exit has begun, the process is gone within kExitBound
// whatever work is running.
//
// The exit saves the caches first; what is left after them (stopping the monitors, the server's
// connections, the runtime's threads) joins threads, and a worker stuck in a long read would
// hold the process for as long as the read lasts, with its shutdown lock held and no instance to
// take a new launch. So that part runs on a thread of its own, and the run waits for it only
// until the bound: past it the process ends without it.
#pragma once

#include <chrono>
#include <functional>
#include <future>

namespace entry {

inline constexpr std::chrono::milliseconds kExitBound{2000};

using ExitClock = std::chrono::steady_clock;

// Waits for `done` until `deadline`; true when it is ready by then. The real one is
// std::future::wait_until; tests put a clock of their own in its place.
using WaitUntil = std::function<bool(std::future<void>& done, ExitClock::time_point deadline)>;
bool wait_until(std::future<void>& done, ExitClock::time_point deadline);

// Runs `teardown` on a thread of its own and waits for it until `deadline`. True when it ended
// by then (its thread joined); false when not: its thread is left running, and the caller ends
// the process without it (end_now).
bool teardown_by(std::function<void()> teardown, ExitClock::time_point deadline,
                 const WaitUntil& wait = wait_until);

// Ends the process at once with `status`, after flushing the standard streams, without running
// destructors that would join the threads still at work.
[[noreturn]] void end_now(int status);

}  // namespace entry
