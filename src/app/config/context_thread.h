// Building the application context the way start-up needs it.
//
// The record is assembled on a thread of its own with an 8 MiB stack, whatever the main
// thread's stack, and start-up waits for it. A failure is fatal: the process writes one line to
// standard error and exits with status 101, before any window or server exists.
#pragma once

#include <cstddef>
#include <functional>

#include "app/config/app_context.h"

namespace config {

inline constexpr std::size_t kContextStackBytes = std::size_t{8} << 20;
inline constexpr int kContextFailureStatus = 101;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. An exception
// thrown by `work` is rethrown here; std::system_error when the thread cannot be started.
void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// `build` (build_app_context by default) on an 8 MiB thread; on failure the stderr line
// "seekwell: the generated application context failed during creation: <reason>" and exit 101.
AppContext app_context_or_exit(const std::function<AppContext()>& build = build_app_context);

}  // namespace config
