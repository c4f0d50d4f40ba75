// The end of a run, carried out once, whichever way it comes: the wait for a stop returned (a
// stop signal, the tray's quit, a closed display), or the display's connection broke under the
// program, where the thread that met it cannot go back to the wait (desktop/display.h).
//
// A closed display is a stop like SIGTERM: the shutdown lock, the exit sequence with its cache
// saves and log lines, and the rest within the bound all run before the process ends, with
// status 0. The end is begun once: whoever comes second does not run it again. A thread that
// meets a broken connection while the end runs elsewhere waits there for that end to finish the
// process; one that meets it inside the end it is itself running (nothing is left to do on
// that thread) ends the process at once.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace entry {

class RunEnd {
 public:
  // `steps`: the end itself, answering the status to end with; `end_process`: ends the process
  // with a status and never returns (end_now; tests give one that throws).
  RunEnd(std::function<int(int status)> steps, std::function<void(int status)> end_process);

  // The end, from the run's own thread once its wait returned: its status. Never returns when
  // the end has begun on another thread (that one ends the process).
  int finish(int status);

  // The end from a place that cannot be returned to: runs it (unless it has begun), then ends
  // the process with its status. Never returns.
  [[noreturn]] void from_broken_display(int status);

 private:
  bool begin();

  std::function<int(int)> steps_;
  std::function<void(int)> end_process_;
  std::atomic<bool> begun_{false};
  std::atomic<std::thread::id> ender_{};
};

}  // namespace entry
