// The slow half of a folder audit: workers that read and hash contents and classify each file.
//
// A pool of workers (online processors, at most 8; 4 when unknown) at utility priority for the
// processor and the disk claims the items one at a time from one atomic counter, the late items
// (LateItems) after the first, waiting for them when the first run out before they come. Each
// finished file raises the done counter; every 10th and the last send a progress report, whose
// total counts the late items once they are in. The workers test the cancel flag before every
// claim, before every file they open and before every 1 MiB they read, so a cancel stops each
// within 1 MiB of the file in hand; the run then returns what it finished (a file whose read was
// cut short counts as unread, never as hashed). The lists are appended under one mutex each, in
// the order files finish; no worker holds a lock while it reads.
//
// A worker that throws, or one that cannot be started, fails the run: once every started
// worker has been joined, audit_task throws std::runtime_error with the description; a
// LateItems that throws fails it with its own exception, once the workers are joined. The
// run's memo is handed to the options' `release` once the result is taken out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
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
  // A path at which a move to the Trash already took a file away (not_a_copy.h): a file found
  // lost or unique there, with nothing at its path now, is passed over, in no list and no total.
  std::function<bool(std::string_view path)> moved_away = {};
};

// Items known only once the workers run (the files the disk holds and the index does not): run
// on the calling thread while the workers classify the first items, and taken after those.
using LateItems = std::function<std::vector<Item>()>;

// Every field of the result but elapsed_ms and skipped_dotfiles; `total_bytes` is that of
// `items`, to which the late items' sizes are added.
AuditOut audit_task(const std::vector<Item>& items, const CandidateMap& candidates, const std::atomic<bool>& cancel,
                    uint64_t total_bytes, const TaskOptions& options, const LateItems& late = {});

}  // namespace audit
