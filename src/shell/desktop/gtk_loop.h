// GTK on the main thread: opening the display, and the loop that runs until a stop signal.
//
// The stop signals are blocked in the threads the program starts, but the toolkit's and the web
// engine's own threads do not all keep that mask, so a stop signal sent to the process may
// arrive on any of them. The loop therefore takes them through GLib's signal sources, whose
// handler only wakes the loop (from whichever thread received the signal), and unblocks them
// on the main thread while it runs; the loop then returns and the exit runs on the main thread.
// The signal sources stay in place after that, so a later stop signal only wakes the ended loop.
#pragma once

#include <signal.h>

#include <functional>

namespace desktop {

// Opens the desktop's libraries (desktop_libraries.h) and initialises GTK for the program
// ("seekwell" as the class of its windows), keeping the process's C locale. False when the
// display cannot be opened, or when GTK cannot be loaded: then after a line on standard error
// with the loader's reason.
bool open_display();

// Runs the main loop until one of `stop` (SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2 or
// SIGWINCH) arrives, or until `on_started` - run inside the loop, first of all - answers false.
void run_until_signal(const sigset_t& stop, const std::function<bool()>& on_started);

}  // namespace desktop
