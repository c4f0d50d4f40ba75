// The command `content_search`: narrows the stored result set to the files whose contents hold
// a phrase, reporting "content-progress" meanwhile.
//
// In order: the phrase is trimmed of White_Space and must be 2 to kMaxPhraseBytes bytes (each
// worker's window grows with it); the candidates are collected (candidates.h); a fresh cancel
// flag replaces the one in `content_token`, whose setting stops a search still running; the run
// goes to the runtime's blocking pool (`run_scan`) while the command waits without holding a
// runtime thread. Then:
// - the run failed (a thread of it ended abnormally): "content scan failed: {}", set unchanged;
// - this search's flag is set (a newer search, or content_cancel): "cancelled", set unchanged;
// - the stored result set is no longer the one the candidates came from (a name search, a sort
//   does not count, or an index change replaced it meanwhile): "cancelled" as well, since the
//   hits name rows of a set that is gone and must never be stored over the newer one;
// - otherwise the hits replace the stored set, in their previous order, and the answer is the
//   ContentOut summary.
// The `content_token` lock is only held for the swap, with no other lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/reply/answer.h"
#include "app/state/events.h"
#include "features/content/candidate.h"
#include "features/content/run.h"

namespace content {

inline constexpr size_t kMaxPhraseBytes = 1024;

// The reply; its JSON keys follow the field order.
struct ContentOut {
  uint64_t total = 0;  // hits, the new size of the stored result set
  uint64_t scanned = 0;
  uint64_t skipped = 0;
  uint64_t skipped_cloud = 0;
  double elapsed_ms = 0.0;  // from the start of the scan until the hits were stored
};

void append_json(std::string& out, const ContentOut& summary);

// Runs the work on the runtime's blocking pool and waits for it; rethrows what it threw.
using ScanRunner = std::function<content::Outcome(std::function<content::Outcome()> work)>;

reply::Answer content_search(const state::App& app, const std::string& text, bool case_sensitive,
                             const ScanRunner& run_scan, const content::RunOptions& options = {});

// Sends "content-progress" {"done", "hits", "total"} to every page.
void emit_content_progress(state::EventSink& events, uint64_t done, uint64_t total, uint64_t hits);

}  // namespace content
