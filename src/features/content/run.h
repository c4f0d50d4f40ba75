// The driver of one content search: starts the workers and the reporter, waits for them, and
// collects the hits in candidate order.
//
// The run blocks its caller (a thread of the runtime's blocking pool) until every thread it
// started, or every lane of the pool it was given (worker_pool.h), has ended; nothing of it
// outlives the call but what the pool's workers keep for the next search (worker_kit.h). Given
// a pool that is busy (the search it replaced is still leaving), it starts threads of its own. It waits, testing every 60 ms and whenever a worker leaves, until every
// candidate has been claimed and a worker has left, every candidate is counted, the search is
// cancelled, or no worker is running any more - the last so that workers that all ended
// abnormally never leave the driver waiting for ever.
//
// A thread that ends abnormally (throws), or one that cannot be started, fails the run: once
// every started thread has been joined, run() throws std::runtime_error with a description,
// which the command reports as "content scan failed: {}". A cancelled run leaves unclaimed
// candidates uncounted.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

#include "features/content/candidate.h"
#include "features/content/progress_ticker.h"
#include "features/content/run_state.h"
#include "features/content/worker_pool.h"

namespace content {

struct RunOptions {
  bool case_sensitive = false;
  ProgressFn progress = [](uint64_t, uint64_t, uint64_t) {};
  OnlineOnlyTest online_only = [](const std::string&) { return false; };
  PdfReader pdf;
  size_t workers = 0;  // 0: online processors, at most 8 (4 when they cannot be counted); never
                       // more than there are candidates
  WorkerPool* pool = nullptr;  // null: threads of the run's own
};

// Workers of a run: online processors, at most 8; 4 when the count cannot be read or is 0.
size_t default_workers();

// The needle of a search text: unchanged when case-sensitive, else text::lower of it, the one
// case rule that document text (lower-cased the same way) and raw bytes (case_fold.h) follow.
std::string needle_of(std::string_view text, bool case_sensitive);

Outcome run(const std::vector<Candidate>& candidates, std::string_view text, const std::atomic<bool>& cancel,
            const RunOptions& options = {});

}  // namespace content
