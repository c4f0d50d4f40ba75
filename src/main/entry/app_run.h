// The application run: the bridge, the command dispatcher and the loopback server, the windows
// and the setup step, serving until the process is asked to end by SIGINT, SIGTERM or SIGHUP.
//
// With a display, GTK runs on the calling thread with both windows, the tray and the hot key,
// and the stop signals reach its loop through GLib's signal sources (gtk_loop.h). The display
// going (closed, its connection broken, the main window destroyed from outside) is a stop like
// SIGTERM: the run ends through the same exit sequence, with status 0 (run_end.h). With a
// display the cache restore starts as soon as the server listens, before WebKit is loaded and
// the windows are made (the setup step then has it started already), so the index never waits
// for the web views. Without one
// (or when the display cannot be opened) the windows are kept states, the setup step runs
// without tray and hot key, and the calling thread waits for the signals in sigwait. Either way
// the signals must be blocked before any thread starts, and the run ends with the exit sequence.
// A hang-up (the terminal closed; a logout sends SIGTERM and then SIGHUP) ends the run as the
// others do. The first stop signal ends the wait; later ones find the signals blocked (or, with
// a display, only wake a loop that has ended), so they never cut the exit sequence short.
#pragma once
#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace entry {

// The signals that end the run.
sigset_t stop_signals();

// Blocks stop_signals() in the calling thread; threads started afterwards inherit the mask.
// Call before the program starts threads, so that only the waiting thread receives them. A
// library may have started threads of its own before (the web engine does, as it is loaded),
// and a stop signal the kernel hands to one of those would take its default action and end the
// process on the spot, also while the exit sequence runs: a handler sends any such signal on to
// the calling thread, where it waits with the rest.
void block_stop_signals();

// Called once the server listens, with its port and the main page's address (secret included).
using OnServing = std::function<void(uint16_t port, const std::string& page_url)>;

inline constexpr int kShellFailureStatus = 101;

// The first step of a run's end, before its caches are saved.
using OnExit = std::function<void()>;

// The run without a display: creates the state, the runtime and the bridge, builds the
// application context (exit 101 on failure), starts the server on the port the pages were last
// served on (shell/kept_port.h), else from `first_port` on, calls
// `on_serving`, makes the kept windows and runs the setup step with `args` (the command line,
// program included), then waits for a stop signal and ends the run: `on_exit`, the exit
// sequence, and the rest within kExitBound of the end's start (exit_bound.h). Returns the exit
// status: 0, or kShellFailureStatus, after the line "seekwell: error while building the shell
// application: <reason>" on standard error when the server cannot be bound, or after "Failed to
// setup app: <error>" when the setup step fails.
int run_app(uint16_t first_port, const OnServing& on_serving, const std::vector<std::string>& args = {},
            const OnExit& on_exit = [] {});

// The real run on the user's default port. First the single-instance claim: when an instance
// of this user already runs, `args` and the working folder go to it (it logs them and brings
// its main window forward) and this returns 0 at once. Otherwise this process listens for later
// launches and goes on with the desktop run when there is a display, else the run above,
// publishing the page address file.
int run_app(const std::vector<std::string>& args);

}  // namespace entry
