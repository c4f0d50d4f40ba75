#include "shell/desktop/gtk_loop.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <pthread.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "base/stderr_log.h"
#include "shell/desktop/desktop_libraries.h"

namespace desktop {

namespace {

gboolean on_stop_signal(gpointer loop) {
  glib().main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;  // kept: see GtkDisplay::run
}

void on_display_closed(GdkDisplay*, gboolean, gpointer loop) { glib().main_loop_quit(static_cast<GMainLoop*>(loop)); }

// Xlib's error handlers, by their own signatures (the display and the error are opaque here),
// looked up in the Xlib that GDK has loaded.
struct XDisplay;
struct XError;
using IoErrorHandler = int (*)(XDisplay*);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
using ErrorHandler = int (*)(XDisplay*, XError*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

// Set on the main thread before the loop runs; read by whichever thread meets the break.
std::function<void()>* broken_handler = nullptr;
ErrorHandler gdk_error_handler = nullptr;
thread_local bool in_gdk_error_handler = false;

[[noreturn]] void run_broken_handler() {
  (*broken_handler)();
  std::abort();  // it never returns
}

int on_broken_connection(XDisplay*) {
  if (broken_handler != nullptr) run_broken_handler();
  return 0;  // Xlib then ends the process
}

// GDK's handler of a request that failed ignores the failures its callers expect and ends the
// process at once for any other, right after its warning: the warning below is where the end
// of the run still can run.
int on_request_error(XDisplay* display, XError* error) {
  in_gdk_error_handler = true;
  const int answer = gdk_error_handler(display, error);
  in_gdk_error_handler = false;
  return answer;
}

// Every message goes to GLib's own writer; one written from inside GDK's handler of a failed
// request is its last before the end of the process.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const GLogWriterOutput written = glib().log_writer_default(level, fields, count, nullptr);
  if (in_gdk_error_handler && broken_handler != nullptr) run_broken_handler();
  return written;
}

void handle_broken_connection() {
  void* xlib = ::dlopen(SEEKWELL_X11_SONAME, RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return;  // no X connection to break (another GDK backend)
  const auto set_io = reinterpret_cast<SetIoErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler"));
  const auto set_error = reinterpret_cast<SetErrorHandler>(::dlsym(xlib, "XSetErrorHandler"));
  if (set_io) set_io(on_broken_connection);
  if (set_error) {
    gdk_error_handler = set_error(on_request_error);
    if (gdk_error_handler == nullptr) set_error(nullptr);  // none of GDK's to wrap
    else glib().log_set_writer_func(write_log, nullptr, nullptr);
  }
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
  if (gtk().init_check(nullptr, nullptr) == FALSE) return false;
  // The pages are dark, and the web view draws a drop-down list's options, the tray menu and
  // the folder chooser with GTK's theme: its dark variant keeps them from opening white.
  glib().object_set(gtk().settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  return true;
}

void GtkDisplay::run(const sigset_t& stop, const std::function<bool()>& on_started) {
  GMainLoop* loop = glib().main_loop_new(nullptr, FALSE);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGWINCH}) {
    if (sigismember(&stop, signal_number) == 1) glib().unix_signal_add(signal_number, on_stop_signal, loop);
  }
  if (GdkDisplay* display = gtk().gdk_display_get_default())
    signal_connect(display, "closed", G_CALLBACK(on_display_closed), loop);
  Start start{&on_started, loop};
  glib().idle_add_full(G_PRIORITY_HIGH, on_loop_started, &start, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  glib().main_loop_run(loop);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // The sources, and the loop they quit, stay for the rest of the process: removing the last
  // source of a signal gives it back its default action, and a second stop signal arriving on
  // a toolkit thread would then end the process in the middle of its exit sequence.
}

void GtkDisplay::when_broken(std::function<void()> broken) {
  // Kept for the rest of the process: the connection may break until it ends.
  broken_handler = new std::function<void()>(std::move(broken));
  handle_broken_connection();
}

}  // namespace desktop
