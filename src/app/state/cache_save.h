// Background saves of an installed index to its cache file, after a scan and once a live
// monitor's replay has caught up, so that the file stays current between exits.
//
// A save holds `indexes` while it makes the file's bytes, so the file shows one consistent state
// of the index, and writes them with the lock released; saves of one volume write one after the
// other, in the order they made their bytes: the later save's file is the one that stays. An
// index that is gone by the time the save gets the lock (forgotten or absorbed) is not written,
// nor is one whose cache was deleted after the save made its bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "app/state/events.h"

namespace state {

// Runs a task on a new thread; throws std::system_error when no thread can be started.
using ThreadLauncher = std::function<void(std::function<void()> task)>;

// The program's launcher: a detached thread with the default stack.
void launch_detached(std::function<void()> task);

// Starts save_index on a thread of `launch` at utility priority (base/priority.h), below the
// pages' requests, and returns at once. When no thread can be started it writes "[{}] cache save
// failed: {}" with the reason; the exit save writes the index.
void save_index_async(const App& app, uint32_t vol, const ThreadLauncher& launch = launch_detached);

// The save itself, on the calling thread: writes "[{}] index cached to disk" or "[{}] cache
// save failed: {}"; nothing when no index is installed under vol, or when a later save or the
// deletion of the cache overtook this one (the later save writes its own line). A failure is kept in
// `cache_errors`, where the location's summary reads it, and the pages hear of each change with
// "cache-save" {vol, root, error}: the reason, or null once a save after a failure succeeded.
void save_index(const App& app, uint32_t vol);

}  // namespace state
