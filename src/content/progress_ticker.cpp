#include "content/progress_ticker.h"

#include <mutex>
#include <thread>

namespace content {

void content_progress_ticker(RunState& run, const ProgressFn& progress, std::chrono::milliseconds pause) {
  for (;;) {
    if (run.done_flag.load()) return;
    const uint64_t done = run.done();
    {
      const std::lock_guard lock(run.found_mutex);
      progress(done, run.candidates.size(), run.found.size());
    }
    std::this_thread::sleep_for(pause);
    if (run.cancel.load()) return;
  }
}

}  // namespace content
