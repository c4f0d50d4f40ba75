// The event loop of one live-monitor thread, and the handle that stops it from anywhere.
//
// A monitor thread sleeps until its file-system notifications arrive, and any other thread must
// be able to end that sleep (stopping a monitor, forgetting a location). The loop waits in poll
// on an eventfd that a stop signals, together with the descriptors that the notification layer
// adds.
//
// Invariants:
// - A stop is sticky: once stopped, run() and run_for() return at once, now and at every later
//   call, so a stop that arrives before the thread reaches run() is never lost.
// - A stop is thread-safe, never blocks and may come from a callback of the loop itself. A
//   StopHandle shares the stop flag and the eventfd with its loop and keeps them alive, so it may
//   outlive the loop: stopping it then does nothing harmful.
// - Callbacks run one at a time on the thread that runs the loop; after a callback has stopped
//   the loop no further callback runs in that round or later.
// - A watched descriptor leaves the loop by remove_fd (its owner calls it before closing it), or
//   by itself after it reported hang-up or error (its callback runs once for that report). A
//   descriptor watched for POLLPRI stays on error: files such as /proc/self/mountinfo report a
//   change as POLLPRI together with POLLERR. A
//   descriptor that poll finds closed (POLLNVAL) is an owner's fault: it is dropped with one line
//   on standard error, so the loop never spins on it.
// - A poll failure other than an interrupted call ends run() or run_for() with one line on
//   standard error: the loop cannot wait any more, and its thread ends as after a stop.
// - The loop holds at most one timer: call_after replaces the one pending. Its function runs once,
//   on the loop's thread while it runs, once the delay has passed; never after a stop.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace live {

// Stops one run loop from any thread. Copies stop the same loop; two handles are equal when they
// belong to the same loop.
class StopHandle {
 public:
  void stop() const;
  bool stopped() const;

  bool operator==(const StopHandle&) const = default;

 private:
  friend class RunLoop;
  struct Shared;
  explicit StopHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

class RunLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::system_error when the kernel gives no eventfd.
  RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // Calls on_ready each time fd reports `events` while the loop runs (readable, by default), and
  // once more when it reports hang-up or error, after which fd leaves the loop (not on error when
  // `events` holds POLLPRI). The loop does not own fd. Call it on the loop's own thread, before a
  // run, between runs or from a callback.
  void add_fd(int fd, std::function<void()> on_ready, short events = POLLIN);

  // Takes every entry of fd out of the loop; its callback is not called again. Owners call it
  // before they close fd, on the loop's own thread (a callback, its own included, may call it).
  void remove_fd(int fd);

  // Runs `fire` once, on the loop's thread, when `delay` has passed while the loop runs; a timer
  // still pending is replaced. Call it on the loop's own thread (a callback may call it).
  void call_after(Clock::duration delay, std::function<void()> fire);

  // Runs until stopped.
  void run();
  // Runs until stopped or until `limit` has passed; true when stopped.
  bool run_for(Clock::duration limit);

  void stop() { handle_.stop(); }
  bool stopped() const { return handle_.stopped(); }
  StopHandle stop_handle() const { return handle_; }

  // The descriptors the loop watches besides its own eventfd.
  size_t watched_fd_count() const;

 private:
  struct Watch {
    int fd;  // -1 once removed during a dispatch; erased when the dispatch ends
    short events;
    std::shared_ptr<const std::function<void()>> on_ready;  // held while it runs
  };

  void run_until(std::optional<Clock::time_point> deadline);
  int poll_timeout_ms(std::optional<Clock::time_point> deadline) const;
  void fire_timer_if_due();
  void dispatch();
  void drop(size_t at);
  void erase_dropped();

  StopHandle handle_;
  std::vector<pollfd> fds_;     // [0] is the eventfd; [i] watches watches_[i - 1].fd
  std::vector<Watch> watches_;  // in the order added, which is the order callbacks run in
  bool dispatching_ = false;
  std::optional<Clock::time_point> timer_at_;  // when the pending timer is due
  std::function<void()> timer_;
};

}  // namespace live
