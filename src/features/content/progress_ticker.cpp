#include "features/content/progress_ticker.h"

#include <mutex>

namespace content {

void content_progress_ticker(RunState& run, const ProgressFn& progress, std::chrono::milliseconds pause) {
  // The first report goes out at once, even when the run ended before this thread got going.
  for (;;) {
    const uint64_t done = run.done();
    {
      const std::lock_guard lock(run.found_mutex);
      progress(done, run.candidates.size(), run.found.size());
    }
    run.pause(pause, [&run] { return run.done_flag.load(); });
    if (run.done_flag.load() || run.cancel.load()) return;
  }
}

}  // namespace content
