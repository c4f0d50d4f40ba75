#include "shell/desktop/gtk_loop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <vector>

namespace desktop {

namespace {

gboolean on_stop_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;  // removed by run_until_signal once the loop has returned
}

struct Start {
  const std::function<bool()>* on_started;
  GMainLoop* loop;
};

gboolean on_loop_started(gpointer data) {
  const auto* start = static_cast<Start*>(data);
  if (!(*start->on_started)()) g_main_loop_quit(start->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool open_display() {
  g_set_prgname("seekwell");
  gtk_disable_setlocale();
  return gtk_init_check(nullptr, nullptr) != FALSE;
}

void run_until_signal(const sigset_t& stop, const std::function<bool()>& on_started) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::vector<guint> watches;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGWINCH}) {
    if (sigismember(&stop, signal_number) == 1) watches.push_back(g_unix_signal_add(signal_number, on_stop_signal, loop));
  }
  Start start{&on_started, loop};
  g_idle_add_full(G_PRIORITY_HIGH, on_loop_started, &start, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  g_main_loop_run(loop);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  for (const guint watch : watches) g_source_remove(watch);
  g_main_loop_unref(loop);
}

}  // namespace desktop
