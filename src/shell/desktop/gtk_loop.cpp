#include "shell/desktop/gtk_loop.h"

#include <glib-unix.h>
#include <pthread.h>

#include <string>

#include "base/stderr_log.h"
#include "shell/desktop/desktop_libraries.h"

namespace desktop {

namespace {

gboolean on_stop_signal(gpointer loop) {
  glib().main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;  // kept: see run_until_signal
}

struct Start {
  const std::function<bool()>* on_started;
  GMainLoop* loop;
};

gboolean on_loop_started(gpointer data) {
  const auto* start = static_cast<Start*>(data);
  if (!(*start->on_started)()) glib().main_loop_quit(start->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool open_display() {
  open_desktop_libraries();
  if (const std::optional<std::string>& why = unopened_libraries().gtk) {
    stderr_log::line("GTK cannot be loaded, so the run goes on without a display: " + *why);
    return false;
  }
  glib().set_prgname("seekwell");
  gtk().disable_setlocale();
  return gtk().init_check(nullptr, nullptr) != FALSE;
}

void run_until_signal(const sigset_t& stop, const std::function<bool()>& on_started) {
  GMainLoop* loop = glib().main_loop_new(nullptr, FALSE);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGWINCH}) {
    if (sigismember(&stop, signal_number) == 1) glib().unix_signal_add(signal_number, on_stop_signal, loop);
  }
  Start start{&on_started, loop};
  glib().idle_add_full(G_PRIORITY_HIGH, on_loop_started, &start, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  glib().main_loop_run(loop);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // The sources, and the loop they quit, stay for the rest of the process: removing the last
  // source of a signal gives it back its default action, and a second stop signal arriving on
  // a toolkit thread would then end the process in the middle of its exit sequence.
}

}  // namespace desktop
