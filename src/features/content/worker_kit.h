// What a content worker keeps from one search to the next when its thread outlives the search
// (worker_pool.h): the raw scan's buffers, grown once to the windows a search reads, and its PDF
// session with the helper it started, which costs tens of milliseconds to start again.
//
// A helper is kept past a search only when it is small in the budget: at most
// kept_helper_bytes(budget, threads) of it for a pool of `threads`, so that the helpers of every
// idle worker together
// hold at most an eighth of the budget and a worker of the next search never waits for room
// that only an idle worker could give back. A search that is cancelled or stopped keeps none:
// its helpers are ended, and reaped, before it answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/memory_budget.h"
#include "features/content/pdf_text.h"
#include "features/content/raw_scan.h"

namespace content {

inline uint64_t kept_helper_bytes(const memory_budget::Budget& budget, size_t threads) {
  return budget.total() / (8 * (threads ? threads : 1));
}

struct WorkerKit {
  ScanBuffers raw;
  std::optional<PdfTextSession> pdf;

  // The session, reading for this search's reader.
  PdfTextSession& pdf_for(const PdfReader& reader) {
    if (pdf) pdf->rebind(reader);
    else pdf.emplace(reader);
    return *pdf;
  }
};

}  // namespace content
