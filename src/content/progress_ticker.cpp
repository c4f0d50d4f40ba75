/*
 * Calls progress until the run's done flag is set or it is cancelled, pausing between calls;
 * candidate and found counts are read under found_mutex.
 */
#include "content/progress_ticker.h"

#include <mutex>

namespace content {

void content_progress_ticker(RunState& run, const ProgressFn& progress, std::chrono::milliseconds pause) {
  for (;;) {
    if (run.done_flag.load()) return;
    const uint64_t done = run.done();
    {
      const std::lock_guard lock(run.found_mutex);
      progress(done, run.candidates.size(), run.found.size());
    }
    run.pause(pause, [&run] { return run.done_flag.load(); });
    if (run.cancel.load()) return;
  }
}

}  // namespace content
