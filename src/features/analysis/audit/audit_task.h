// The slow half of a folder audit: workers that read and hash contents and classify each file.
//
// A pool of workers (online processors, at most 8; 4 when unknown) at utility priority for the
// processor and the disk claims the items one at a time from one atomic counter. Each finished
// file raises the done counter; every 10th and the last send a progress report. The workers
// test the cancel flag before every claim, before every file they open and before every 1 MiB
// they read, so a cancel stops each within 1 MiB of the file in hand; the run then returns what
// it finished (a file whose read was cut short counts as unread, never as hashed). The lists are
// appended under one mutex each, in the order files finish; no worker holds a lock while it
// reads.
//
// A worker that throws, or one that cannot be started, fails the run: once every started
// worker has been joined, audit_task throws std::runtime_error with the description. The
// run's memo is handed to the options' `release` once the result is taken out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "features/analysis/audit/audit_records.h"
#include "features/analysis/audit/candidate_map.h"
#include "features/analysis/audit/file_probe.h"

namespace audit {

// Runs a job after the reply, off its path (the command hands it to the blocking pool).
using AfterReply = std::function<void(std::function<void()>)>;

struct TaskOptions {
  FileProbe probe = FileProbe::system();
  std::function<void(uint64_t done, uint64_t total)> progress = [](uint64_t, uint64_t) {};
  unsigned workers = 0;  // 0: the online processors, at most 8 (4 when unknown)
  // Frees what a run gathered (tens of thousands of paths and hashes), so that the reply does
  // not wait for it; in place unless told otherwise.
  AfterReply release = [](const std::function<void()>& job) { job(); };
};

// Every field of the result but elapsed_ms and skipped_dotfiles.
AuditOut audit_task(const std::vector<Item>& items, const CandidateMap& candidates, const std::atomic<bool>& cancel,
                    uint64_t total_bytes, const TaskOptions& options);

}  // namespace audit
