// The progress ticker of one scan: a thread that sends "scan-progress" every 300 ms while the
// walk runs, the first one at once.
//
// The walker's threads write the progress record; the ticker reads it without a lock. It holds
// no lock while it sleeps or sends; until an estimate is possible it looks, each tick and under
// `indexes` alone, for the installed index of the same root (a rescan) to estimate against. The
// tick that sees the done flag sends nothing, so the ticker ends at most one pause after the walk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/state/cache_save.h"
#include "app/state/events.h"
#include "core/walk/scan_progress.h"

namespace scan {

// Starts the ticker on a thread of `launch` and returns at once. When no thread can be started
// the scan goes on without progress events.
void spawn_progress_ticker(const state::App& app, std::string root, std::shared_ptr<const mft::ScanProgress> progress,
                           state::SharedFlag done, const state::ThreadLauncher& launch = state::launch_detached);

// The ticker's loop on the calling thread, `pause` between two ticks.
void run_progress_ticker(const state::App& app, const std::string& root, const mft::ScanProgress& progress,
                         const std::atomic<bool>& done, const std::function<void()>& pause);

// files + dirs of the installed index of `root`: the one with exactly this root, else the one
// root equal to it in lower case (base/path/exact_first.h; only an estimate, so no disk is
// asked); 0 when none, or when several roots fold alike and none is exact.
uint64_t expected_total(state::AppState& state, std::string_view root);

}  // namespace scan
