// The application run without windows: the bridge, the command dispatcher and the loopback
// server, serving until the process is asked to end by SIGINT or SIGTERM.
#pragma once
#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>

namespace entry {

// The signals that end the run.
sigset_t stop_signals();

// Blocks stop_signals() in the calling thread; threads started afterwards inherit the mask.
// Call before any thread exists so that only the waiting thread receives them.
void block_stop_signals();

// Called once the server listens, with its port and the main page's address (secret included).
using OnServing = std::function<void(uint16_t port, const std::string& page_url)>;

inline constexpr int kShellFailureStatus = 101;

// Creates the state, the runtime and the bridge, builds the application context (exit 101 on
// failure), starts the server on `first_port`, calls `on_serving`, then waits for a stop signal
// (which must be blocked) and stops everything. Returns the exit status: 0, or
// kShellFailureStatus, after the line "seekwell: error while building the shell application:
// <reason>" on standard error, when the server cannot be bound.
int run_app(uint16_t first_port, const OnServing& on_serving);

// The real run: the user's default port; without a display publishes the page address file.
int run_app();

}  // namespace entry
