// The content workers: each claims candidates one at a time and decides whether the needle
// occurs in the file.
//
// Per candidate: a recorded size over kMaxScannedBytes is skipped unopened; an online-only file
// is skipped unopened; a PDF or Office document whose text can be had is a hit exactly when that
// text (lower-cased unless the search is case-sensitive) holds the needle, with no raw scan
// whatever the answer; every other file, and a document whose text cannot be had, is scanned
// raw (raw_scan.h). A file that cannot be opened or read is a miss. A hit is appended to `found`
// before the file is counted, so a report may count a hit whose file is not yet in `done`.
//
// Workers run at utility priority for the processor and the disk.
#pragma once

#include "features/content/raw_scan.h"
#include "features/content/run_state.h"

namespace content {

// The body of one worker thread.
void content_worker(RunState& run);

// Whether one candidate's file holds the needle (steps for a claimed candidate that was not
// skipped); `raw` is the worker's own scanner.
bool file_matches(const Candidate& candidate, const RunState& run, RawScanner& raw);

}  // namespace content
