// The application run: state, runtime, bridge and server; the windows and the setup step; the
// wait for a stop signal, then the exit sequence.
#include "main/entry/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "main/command_table/command_table.h"
#include "app/dispatch/runtime.h"
#include "main/entry/context_thread.h"
#include "main/entry/exit_bound.h"
#include "main/entry/run_end.h"
#include "main/entry/stale_temps.h"
#include "main/quit/exit_sequence.h"
#include "features/panel/current_windows.h"
#include "features/panel/hot_key_status.h"
#include "features/panel/shortcut.h"
#include "features/panel/spotlight.h"
#include "features/scan/restore.h"
#include "main/setup/setup_step.h"
#include "app/state/app_state.h"
#include "app/state/events.h"
#include "app/state/index_set.h"
#include "base/platform.h"
#include "base/stderr_log.h"
#include "shell/bridge.h"
#include "shell/bridge_event_sink.h"
#include "shell/desktop/glib_main_thread.h"
#include "shell/desktop/gtk_folder_chooser.h"
#include "shell/desktop/gtk_loop.h"
#include "shell/desktop/gtk_windows.h"
#include "shell/desktop/keybinder_shortcuts.h"
#include "shell/desktop/kept_windows.h"
#include "shell/http_library.h"
#include "shell/kept_port.h"
#include "shell/page_address.h"
#include "shell/secret.h"
#include "shell/single_instance/second_instance.h"
#include "shell/single_instance/single_instance.h"
#include "shell/tray/indicator_tray.h"
#include "features/tray/tray_menu.h"

namespace entry {

namespace {

// Without its server the shell has no way to the pages: start-up ends as for a shell
// application that could not be built.
int shell_build_failed(const char* reason) {
  std::fprintf(stderr, "seekwell: error while building the shell application: %s\n", reason);
  return kShellFailureStatus;
}

// The event sink that the application handle carries. The handle travels to detached threads
// (the restore, live monitors, progress tickers) that may still send when the run has ended and
// its bridge is gone; once closed, the sink drops what they send. Closing waits for the sends
// under way. Never freed, like the state: those threads keep it until the process ends.
class RunEvents final : public state::EventSink {
 public:
  explicit RunEvents(state::EventSink& pages) : pages_(&pages) {}

  void emit(std::string_view event, std::string payload_json) override {
    std::shared_lock open(mutex_);
    if (pages_) pages_->emit(event, std::move(payload_json));
  }

  void close() {
    std::lock_guard closing(mutex_);
    pages_ = nullptr;
  }

 private:
  std::shared_mutex mutex_;
  state::EventSink* pages_;
};

// Closes the run's events on every way out of the run, before the bridge goes.
struct CloseOnExit {
  RunEvents& events;
  ~CloseOnExit() { events.close(); }
};

// What a run's middle part works with, once the server listens. Its `end` also ends the run from
// a place inside the wait that cannot return to it (the display's connection broke).
struct Served {
  const config::AppContext& context;
  const state::App& app;
  shell::Transport& transport;
  RunEnd& end;
};

// Makes the windows, runs the setup step and waits until the run is to end; the exit status.
using UntilStopped = std::function<int(const Served&)>;

// The end of a run, bounded by kExitBound from its start: the shutdown lock first, so that a
// later launch waits for this process to be gone; then nothing more is handed to this process
// and every running job is asked to stop; the caches are saved; and the rest - monitors, server,
// runtime - is waited for until the bound, past which the process ends without it.
int end_run(state::AppState& app_state, int status, const OnExit& on_exit, const std::function<void()>& teardown) {
  const ExitClock::time_point deadline = ExitClock::now() + kExitBound;
  quit::mark_shutting_down();
  on_exit();
  state::cancel_running_jobs(app_state);
  quit::run_exit_sequence(app_state);
  if (!teardown_by(teardown, deadline)) end_now(status);
  return status;
}

// Starts the server on the port the pages were last served on, else from `first_port` on, and
// keeps the port it got for the next start.
bool start_on_kept_port(shell::Transport& transport, uint16_t first_port) {
  const std::optional<std::filesystem::path> folder = platform::app_folder();
  const std::optional<uint16_t> kept = folder ? shell::kept_port(*folder) : std::nullopt;
  if (!transport.start(shell::PortChoice{.kept = kept.value_or(0), .first = first_port})) return false;
  if (folder) shell::keep_port(*folder, transport.port());
  return true;
}

// The part every run shares: state, context, bridge, dispatcher and server before, the exit
// sequence and the shutdown of the server and the runtime after.
int serve(uint16_t first_port, const UntilStopped& until_stopped, const OnExit& on_exit) {
  // Never freed: detached threads (monitors, saves, the restore) keep using it to the end.
  state::AppState& app_state = state::AppState::create();
  const config::AppContext context = entry::app_context_or_exit();
  shell::Bridge bridge(context.permissions);
  shell::BridgeEventSink pages(bridge);
  RunEvents& events = *new RunEvents(pages);
  const CloseOnExit close_events{events};
  const state::App app{app_state, events};
  dispatch::Runtime runtime;
  bridge.set_handler([&app, &runtime](request::Request request) {
    return command_table::invoke_dispatcher(app, runtime, std::move(request));
  });
  std::string not_loaded;
  const std::unique_ptr<shell::Transport> served_by =
      shell::load_http_transport(bridge, context, shell::make_secret(), not_loaded);
  if (!served_by) return shell_build_failed(("the loopback server could not be loaded: " + not_loaded).c_str());
  shell::Transport& transport = *served_by;
  if (!start_on_kept_port(transport, first_port)) return shell_build_failed("no loopback port could be bound");
  // Never freed: a display's connection may break, and reach it, until the process has ended.
  RunEnd& end = *new RunEnd(
      [&](int status) {
        return end_run(app_state, status, on_exit, [&] {
          state::stop_all_monitors(app_state);  // what they would report has no page to go to
          transport.stop();
          runtime.shutdown();
        });
      },
      end_now);
  return end.finish(until_stopped(Served{context, app, transport, end}));
}

// Asks the run to end the way a stop signal does: the quit of the tray menu.
void request_exit() { kill(getpid(), SIGTERM); }

// The setup step's dependencies that do not depend on a display.
setup::SetupDeps setup_deps(const Served& served, const panel::Desktop& desktop,
                            const std::vector<std::string>& args) {
  setup::SetupDeps deps;
  deps.args = args;
  desktop::Windows& windows = desktop.windows;
  deps.main_window = {
      .exists = [&windows] { return windows.find(desktop::kMainWindow) != nullptr; },
      .hide = [&windows] { windows.find(desktop::kMainWindow)->hide(); },
      .show_and_focus =
          [&windows] {
            desktop::Window* main = windows.find(desktop::kMainWindow);
            main->show();
            main->focus();
          },
  };
  deps.actions.toggle_spotlight = [desktop] { panel::toggle_spotlight(desktop); };
  deps.actions.show_main = [&windows] { panel::show_main(windows); };
  deps.actions.quit = request_exit;
  deps.start_restore = [app = served.app] { scan::restore_caches_thread(app); };
  deps.start_shortcut_thread = [] {};
  return deps;
}

// Runs the setup step; false, after its message, when it failed (the application then ends).
bool run_setup(const setup::SetupDeps& deps, std::unique_ptr<tray::TrayIcon>& tray) {
  setup::SetupOutcome outcome = setup::setup_hook(deps);
  if (outcome.error) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(setup::kFailurePrefix.size()), setup::kFailurePrefix.data(),
                 outcome.error->c_str());
    return false;
  }
  tray = std::move(outcome.tray);
  return true;
}

// The global shortcuts of a desktop run: keybinder's, or, without its library, ones that can never
// be had and say why. Never freed: the registration thread may still reach them as the run ends.
desktop::GlobalShortcuts& system_shortcuts(const panel::Desktop& desktop) {
  if (const std::optional<std::string> why = desktop::KeybinderShortcuts::unavailable())
    return *new panel::NoShortcuts("the global shortcut library cannot be loaded (" + *why + ")");
  return *new desktop::KeybinderShortcuts(
      [desktop](const desktop::HotKey& key, desktop::KeyState state) { panel::shortcut_handler(desktop, key, state); });
}

// Tells the user whether the hot key is held: the pages by an event, the tray by its
// quick-search item. On the main thread, where the registration's answers arrive and the tray lives.
panel::ReportingShortcuts::OnChange announce_hot_key(state::EventSink& events, const std::unique_ptr<tray::TrayIcon>& tray) {
  return [&events, &tray](const panel::HotKeyAvailability& availability) {
    events.emit(panel::kHotKeyStatusEvent, panel::hot_key_status_json(availability));
    if (tray) tray::show_hot_key(*tray, availability.held);
  };
}

// Starts the thread that registers the hot key, and registers it again whenever it is lost.
std::function<void()> shortcut_thread_start(desktop::MainThread& main_thread, desktop::GlobalShortcuts& shortcuts) {
  return [&main_thread, &shortcuts] { panel::hold_shortcut(main_thread, shortcuts, desktop::kQuickSearchKey); };
}

// The tray's backend; none, after a line saying why, when the indicator's library is missing:
// the run then goes on without a tray.
std::unique_ptr<tray::TrayBackend> tray_backend_if_any() {
  if (const std::optional<std::string> why = tray::indicator_unavailable()) {
    stderr_log::line("no tray icon: " + *why);
    return nullptr;
  }
  return tray::indicator_backend();
}

// With a display: both windows, the hot key and the tray; GTK's loop on this thread until a stop
// signal. Windows, main thread and hot keys are never freed: commands and the hot-key thread may
// still reach them while the run ends.
int run_desktop(const std::vector<std::string>& args, const OnExit& on_exit) {
  auto& main_thread = *new desktop::GlibMainThread();
  // Never freed: its handler of a broken connection stays in place until the process ends.
  auto& display = *new desktop::GtkDisplay();
  // GTK belongs to this thread now: the folder chooser too shows its dialogs here.
  desktop::show_choosers_on(main_thread);
  return serve(shell::default_port(getuid()), [&](const Served& served) {
    // The restore does not wait for the windows: it starts before WebKit is even loaded, which
    // then happens beside it.
    scan::restore_caches_thread(served.app);
    if (const std::optional<std::string> why = desktop::GtkWindows::load_webkit())
      return shell_build_failed(why->c_str());
    std::vector<std::string> urls;
    for (const config::WindowConfig& window : served.context.windows) {
      urls.push_back(served.transport.page_url(window.page));
    }
    auto& windows = *new desktop::GtkWindows(served.context.windows, std::move(urls), main_thread, request_exit);
    panel::install_windows(windows);
    const panel::Desktop desktop{windows, served.app.events};
    // Answers reach the tray only in jobs of the loop below, while `tray` is there.
    std::unique_ptr<tray::TrayIcon> tray;
    auto& shortcuts = *new panel::ReportingShortcuts(system_shortcuts(desktop), panel::process_hot_key_status(),
                                                     announce_hot_key(served.app.events, tray));

    setup::SetupDeps deps = setup_deps(served, desktop, args);
    deps.start_restore = [] {};  // started above
    deps.start_shortcut_thread = shortcut_thread_start(main_thread, shortcuts);
    const std::unique_ptr<tray::TrayBackend> tray_backend = tray_backend_if_any();
    deps.tray_backend = tray_backend.get();
    bool set_up = true;
    // Releases callers waiting on a window or a folder chooser before the server and the
    // runtime join their threads.
    const auto release_waiting = [&main_thread] {
      main_thread.close();
      desktop::dismiss_open_choosers();
    };
    // A broken display ends the run where it is met: the loop never gets control back. Only
    // what needs no display is released there (a folder chooser left open holds its caller
    // until the bound on the end).
    display.when_broken([&main_thread, &end = served.end] {
      main_thread.close();
      end.from_broken_display(0);
    });
    // The setup step runs inside the loop, once it has started.
    display.run(stop_signals(), [&] { return set_up = run_setup(deps, tray); });
    release_waiting();
    return set_up ? 0 : kShellFailureStatus;
  }, on_exit);
}

// A second launch's hand-over, on the listener's thread: the log line, then the main window
// comes forward. The installed windows carry the request to their own thread; before the run
// has installed any there is no window, and only the line is written.
void on_second_launch(std::vector<std::string> args, std::string cwd) {
  single_instance::second_instance_handler([] { panel::show_main(panel::current_windows()); }, args, cwd);
}

std::string working_folder() {
  std::error_code unknown;
  return std::filesystem::current_path(unknown).string();
}

}  // namespace

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);  // the terminal closed, or the session ended
  return set;
}

namespace {

pthread_t waiting_thread;

// Runs on a thread that does not block the stop signals; the waiting thread blocks them, so the
// signal stays pending there until it waits (or for good, once the run is ending).
void forward_to_waiting_thread(int signal_number) { pthread_kill(waiting_thread, signal_number); }

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiting_thread = pthread_self();
  struct sigaction forward {};
  forward.sa_handler = forward_to_waiting_thread;
  forward.sa_mask = set;
  forward.sa_flags = SA_RESTART;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    if (sigismember(&set, signal_number) == 1) sigaction(signal_number, &forward, nullptr);
}

int run_app(uint16_t first_port, const OnServing& on_serving, const std::vector<std::string>& args,
            const OnExit& on_exit) {
  return serve(first_port, [&](const Served& served) {
    on_serving(served.transport.port(), served.transport.page_url("index.html"));
    // Never freed, like the windows of a desktop run: commands may reach them to the end.
    auto& windows = *new desktop::KeptWindows(served.context.windows);
    panel::install_windows(windows);
    std::unique_ptr<tray::TrayIcon> no_tray;
    // No tray and no hot key without a display.
    if (!run_setup(setup_deps(served, panel::Desktop{windows, served.app.events}, args), no_tray)) {
      return kShellFailureStatus;
    }
    const sigset_t set = stop_signals();
    int signal_number = 0;
    while (sigwait(&set, &signal_number) != 0) {
    }
    return 0;
  }, on_exit);
}

int run_app(const std::vector<std::string>& args) {
  // Single instance first, before any state, server or window: a second launch hands its
  // command line to the running instance and ends. The listener lives until the run has ended;
  // by then the windows answer at once, so its destruction never waits on a window.
  single_instance::Claim instance = single_instance::claim(args, working_folder(), on_second_launch);
  if (instance.handed_over) return 0;
  // What an earlier version left open to other users in the program's folders is closed first.
  if (const std::optional<std::filesystem::path> folder = platform::app_folder()) {
    platform::close_to_others(folder->parent_path());
  }
  const platform::EnvLookup env = [](const char* name) { return std::getenv(name); };
  // Only with the lock, which tells that no other instance of this user runs; before anything
  // is written.
  if (instance.listener) remove_stale_temp_files(env);
  // The address file lives as long as the server: an ended run leaves no address behind.
  std::optional<std::filesystem::path> address;
  // An ending process takes no launch's hand-over (that launch waits for it to be gone and then
  // starts), and its page address goes with it.
  const OnExit on_exit = [&instance, &address] {
    if (instance.listener) instance.listener->stop_accepting();
    if (address) shell::withdraw_page_address(*address);
    address.reset();
  };
  if (shell::has_display(env) && desktop::open_display()) return run_desktop(args, on_exit);
  return run_app(
      shell::default_port(getuid()),
      [&address](uint16_t, const std::string& url) { address = shell::publish_page_address(url); }, args, on_exit);
}

}  // namespace entry
