// The command `content_search`: narrows the stored result set to the files whose contents hold
// a phrase, reporting "content-progress" meanwhile.
//
// In order: the phrase is trimmed of White_Space and must be 2 to kMaxPhraseBytes bytes (each
// worker's window grows with it); the candidates are collected (candidates.h), leaving a fresh
// cancel flag with the stored set; the flag replaces the one in `content_token`, whose setting
// stops a search still running; the run goes to the runtime's blocking pool (`run_scan`) while
// the command waits without holding a runtime thread. Whatever replaces the stored set (a name
// search, an index change; a sort does not count) sets the flag as well, so a search whose set
// is gone stops reading at once and its PDF helpers are killed and reaped before it answers.
// Then:
// - the run failed (a thread of it ended abnormally): "content scan failed: {}", set unchanged;
// - this search's flag is set (a newer search, content_cancel, or a replaced set): "cancelled",
//   set unchanged;
// - the stored result set is no longer the one the candidates came from (replaced after the
//   run's last check): "cancelled" as well, since the hits name rows of a set that is gone and
//   must never be stored over the newer one;
// - otherwise the hits replace the stored set, in their previous order, and the answer is the
//   ContentOut summary, which counts the files that could not be read by their reason, in the
//   words hashing and the Trash use for it (analysis/friendly_io.h).
// The `content_token` lock is only held for the swap, with no other lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/reply/answer.h"
#include "app/state/events.h"
#include "features/content/candidate.h"
#include "features/content/run.h"

namespace content {

inline constexpr size_t kMaxPhraseBytes = 1024;

// Files that could not be read for one reason; its JSON keys follow the field order.
struct UnreadFiles {
  uint64_t files = 0;
  std::string reason;  // as the pages show a read error (analysis::friendly_io)
};

void append_json(std::string& out, const UnreadFiles& unread);

// The reply; its JSON keys follow the field order.
struct ContentOut {
  uint64_t total = 0;  // hits, the new size of the stored result set
  uint64_t scanned = 0;
  uint64_t skipped = 0;
  uint64_t skipped_cloud = 0;
  std::vector<UnreadFiles> unread;  // among the scanned, most files first
  double elapsed_ms = 0.0;          // from the start of the scan until the hits were stored
};

void append_json(std::string& out, const ContentOut& summary);

// Runs the work on the runtime's blocking pool and waits for it; rethrows what it threw.
using ScanRunner = std::function<content::Outcome(std::function<content::Outcome()> work)>;

reply::Answer content_search(const state::App& app, const std::string& text, bool case_sensitive,
                             const ScanRunner& run_scan, const content::RunOptions& options = {});

// Sends "content-progress" {"done", "hits", "total"} to every page.
void emit_content_progress(state::EventSink& events, uint64_t done, uint64_t total, uint64_t hits);

}  // namespace content
