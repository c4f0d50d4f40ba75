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
// Every file is opened by the name its row gives, as scan_limit.h says (a link to a regular file
// is searched as that file, a link to anything else is a miss), and read no further than the
// scan limit whatever size it claims (raw_scan.h, pdf_text.h, office_text.h). A file that could
// not be opened or read for a reason of its own is counted by its errno in `unread`. What one file costs stays bounded: a PDF is read by a
// helper process the worker kills on cancel and at its limits, and memory that runs out inside
// one file makes that file a document without text (then read raw), or a miss, never a failed
// search.
//
// Workers run at utility priority for the processor and the disk. A worker that serves one
// search after another keeps its kit (worker_kit.h): its scan buffers, and its PDF helper when
// that is small in the budget and the search was not stopped.
#pragma once

#include <cstdint>

#include "features/content/raw_scan.h"
#include "features/content/run_state.h"
#include "features/content/worker_kit.h"

namespace content {

// The body of one worker thread, with a kit of its own for this search alone.
void content_worker(RunState& run);
// The body of one worker, with the kit its thread keeps; a helper that holds more than
// `keep_up_to` bytes of the budget at the end is ended.
void content_worker(RunState& run, WorkerKit& kit, uint64_t keep_up_to);

// Whether one candidate's file holds the needle (steps for a claimed candidate that was not
// skipped); `raw` and `pdf` are the worker's own.
bool file_matches(const Candidate& candidate, RunState& run, RawScanner& raw, PdfTextSession& pdf);

}  // namespace content
