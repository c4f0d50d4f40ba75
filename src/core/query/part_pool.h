// Runs the parts of one job at once, on the calling thread and a few pooled threads.
//
// Starting a thread costs over 100 us on the virtual machines we measured, a third of a whole
// search over ten million names, so the helper threads are started once, on first use, and then
// sleep until the next job. Parts are claimed from a shared atomic counter, the caller taking its
// share too, so a job finishes even while helpers are still waking up, and a thread that finishes
// a cheap part early takes the next one.
//
// The pool serves one job at a time. A caller that finds it busy runs its parts itself, one
// after another on its own thread, so no search ever waits behind another, and a part that runs
// parts of its own (the pool is busy with its job) neither deadlocks nor adds threads.
//
// A part may throw. No part is claimed after that; the parts already running finish, and then
// the first exception is rethrown on the calling thread.
#pragma once

#include <cstddef>
#include <functional>

namespace query {

// The most threads one job uses: the caller and up to 7 helpers.
inline constexpr size_t kMaxJobThreads = 8;

// Calls part(i) for every i in [0, count) on at most `threads` threads (clamped to
// 1..kMaxJobThreads) and returns when all calls have returned. Part 0 runs on the calling
// thread, and when part(i) throws, the parts after i may not run at all.
void run_parts(size_t count, size_t threads, const std::function<void(size_t)>& part);

}  // namespace query
