// The main thread of a GLib main loop (GTK's): jobs go to the default main context as idle
// sources and run inside the loop.
//
// Jobs are kept here until they run, not in the sources, so that close() can drop every job
// still queued when the loop has ended; a source whose job is gone does nothing. Made on the
// main thread, which counts as the owner from then on: a post or call from it runs the job at
// once. Never freed while sources may still run: the run keeps it for the process's life. Made
// only once the desktop's libraries, GLib among them, are open (desktop_libraries.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/desktop/main_thread.h"

namespace desktop {

class GlibMainThread final : public MainThread {
 public:
  GlibMainThread();

  bool post(std::function<void()> job) override;

  // Runs `job` on the main thread and waits until it has run. False when it never will (the
  // loop has ended), so that no caller waits for a loop that is gone.
  bool call(const std::function<void()>& job);

  // After the loop has ended, on the main thread: refuses every later job, drops the queued ones
  // and releases every caller of call().
  void close();

 private:
  struct Ticket;
  static int run_ticket(void* ticket);
  void run(uint64_t id);

  const std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable ran_;
  bool closed_ = false;
  uint64_t next_id_ = 0;
  std::map<uint64_t, std::function<void()>> queued_;
};

}  // namespace desktop
