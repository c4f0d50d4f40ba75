// The reporter of one content search: progress (done, total, hits) at once and then after every
// pause, until the driver sets `done_flag` or the search is cancelled.
//
// The counters are read one at a time, not as one snapshot, and the callback runs while the
// `found` lock is held, so `hits` is the list's length at that moment. The first report may
// show done 0 and the last one done below total.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "features/content/run_state.h"

namespace content {

// done, total, hits.
using ProgressFn = std::function<void(uint64_t done, uint64_t total, uint64_t hits)>;

inline constexpr std::chrono::milliseconds kProgressPause{200};

void content_progress_ticker(RunState& run, const ProgressFn& progress,
                             std::chrono::milliseconds pause = kProgressPause);

}  // namespace content
