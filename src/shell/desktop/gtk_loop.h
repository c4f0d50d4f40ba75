// GTK on the main thread: opening the display, and the loop that runs until a stop signal or
// until the display goes.
//
// The stop signals are blocked in the threads the program starts, but the toolkit's and the web
// engine's own threads do not all keep that mask, so a stop signal sent to the process may
// arrive on any of them. The loop therefore takes them through GLib's signal sources, whose
// handler only wakes the loop (from whichever thread received the signal), and unblocks them
// on the main thread while it runs; the loop then returns and the exit runs on the main thread.
// The signal sources stay in place after that, so a later stop signal only wakes the ended loop.
//
// The display going is a stop too. Closed in order (GDK's "closed"), it ends the loop. Its X
// connection broken (the X server gone, the session ended, the program's client killed), Xlib
// calls the I/O error handler and ends the process once the handler returns; GDK's own handler
// ends it at once. So the display puts its own handler in place of GDK's, which runs what the
// run gave to when_broken (the whole end of the run, then the end of the process) on the thread
// that met the broken connection. A request that fails where GDK does not expect it (drawing
// into the main window after another client destroyed it) makes GDK end the process right after
// its warning; GDK's handler of such errors is wrapped, and every message goes through the
// program's log writer (which hands it on to GLib's), so that the warning written from inside
// that handler runs the same end first.
#pragma once

#include <signal.h>

#include <functional>

#include "app/desktop/display.h"

namespace desktop {

// Opens the desktop's libraries (desktop_libraries.h) and initialises GTK for the program
// ("seekwell" as the class of its windows), keeping the process's C locale. False when the
// display cannot be opened, or when GTK cannot be loaded: then after a line on standard error
// with the loader's reason.
bool open_display();

// The display open_display opened. One per process.
class GtkDisplay final : public Display {
 public:
  // `stop` may hold SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2 and SIGWINCH.
  void run(const sigset_t& stop, const std::function<bool()>& on_started) override;
  void when_broken(std::function<void()> broken) override;
};

}  // namespace desktop
