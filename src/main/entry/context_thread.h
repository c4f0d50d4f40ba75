// Building the application context the way start-up needs it.
//
// The record is assembled on a thread of its own with an 8 MiB stack, whatever the main
// thread's stack, and start-up waits for it. A failure is fatal and happens before any window or
// server exists: the process writes one line to standard error and exits with status 101. A
// thread that cannot be started and a build that fails are told apart in that line.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>

#include "app/config/app_context.h"

namespace entry {

inline constexpr std::size_t kContextStackBytes = std::size_t{8} << 20;
inline constexpr int kContextFailureStatus = 101;
inline constexpr char kContextThreadName[] = "app-context";  // at most 15 bytes

// The thread itself could not be started; code() is the system's reason.
struct ThreadStartError : std::system_error {
  using std::system_error::system_error;
};

// Runs `work` on a new thread named `name` with a stack of `stack_bytes` and waits for it. An
// exception thrown by `work` is rethrown here; ThreadStartError when the thread cannot be started.
void run_on_thread_with_stack(std::size_t stack_bytes, const char* name, const std::function<void()>& work);

// `build` (build_app_context by default) on an 8 MiB thread named kContextThreadName. When the
// thread cannot be started: "seekwell: unable to create thread with 8MiB stack: <system's text>";
// when `build` fails: "seekwell: the generated application context failed during creation:
// <reason>"; either way on standard error, then exit 101.
config::AppContext app_context_or_exit(const std::function<config::AppContext()>& build = config::build_app_context);

}  // namespace entry
