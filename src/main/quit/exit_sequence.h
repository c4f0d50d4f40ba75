// The way out of the application: the shutdown lock and the exit saves.
//
// A process that has begun to exit holds an exclusive flock on ".shutdown.lock" through a
// descriptor it never closes, so the lock lasts until the process has really ended; a successor
// waits for it (main/entry/lock_wait.h) and so never reads a cache file that is still being written. The
// exit sequence then writes every installed index to its cache file while it holds `indexes`,
// so no live monitor changes an index half-way through its save. Both tolerate running twice
// (a quit may deliver two exit events): the second lock attempt fails quietly and the caches
// are written again.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/state/app_state.h"

namespace quit {

// ".shutdown.lock" in the application folder, or none without one.
std::optional<std::filesystem::path> shutdown_lock_path();

// Takes the shutdown lock for the rest of the process's life. Never fails: without a home, a
// lock file that cannot be opened or a lock that is taken, the exit goes on without it.
void mark_shutting_down();

// Milliseconds on the monotonic clock; injectable so that tests can fix the reported duration.
using MonotonicMillis = std::function<int64_t()>;
int64_t monotonic_millis();

// Saves every installed index in the map's order (the caller has taken the shutdown lock with
// mark_shutting_down first, before it stops taking hand-overs), with its log lines:
// "exit: saving index caches", per failure "[{root}] cache save failed: {error}" on standard
// error and "exit: [{root}] cache save FAILED: {error}" in the log, and "exit: caches saved in
// {ms} ms; goodbye".
void run_exit_sequence(state::AppState& state, const MonotonicMillis& now = monotonic_millis);

}  // namespace quit
