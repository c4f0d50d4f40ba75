// The desktop's display as a run waits on it: the toolkit's loop, and the display's connection,
// which can go away under the program (the end of the session, the X server restarted, the
// program's client killed).
//
// A display that is closed in order ends the loop, as a stop signal does, and the run then ends
// through its exit sequence. A connection that breaks is told inside the toolkit's handler of
// the broken connection, from where nothing returns to the loop (the toolkit ends the process
// when its handler returns): what the run gave to `when_broken` then runs there, and it must
// carry out the whole end of the run and end the process itself.
#pragma once

#include <signal.h>

#include <functional>

namespace desktop {

class Display {
 public:
  virtual ~Display() = default;

  // Runs the loop on the calling thread until one of `stop` arrives or the display is closed,
  // or until `on_started` - run inside the loop, first of all - answers false.
  virtual void run(const sigset_t& stop, const std::function<bool()>& on_started) = 0;

  // What runs, on the thread that met it, when the connection breaks; it never returns.
  virtual void when_broken(std::function<void()> broken) = 0;
};

}  // namespace desktop
