// The application run: state, runtime, bridge and server, ended by a stop signal.
#include "app/entry/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "app/config/context_thread.h"
#include "app/dispatch/dispatcher.h"
#include "app/dispatch/runtime.h"
#include "app/entry/exit_sequence.h"
#include "app/scan/restore.h"
#include "app/state/app_state.h"
#include "app/state/events.h"
#include "app/state/index_set.h"
#include "shell/bridge.h"
#include "shell/bridge_event_sink.h"
#include "shell/http_transport.h"
#include "shell/page_address.h"
#include "shell/secret.h"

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

}  // namespace

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void block_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int run_app(uint16_t first_port, const OnServing& on_serving) {
  // The desktop plugins go here, before the state, in this order: single instance, self-update,
  // global shortcut, launch at login ("--hidden").
  // Never freed: detached threads (monitors, saves, the restore) keep using it to the end.
  state::AppState& app_state = state::AppState::create();
  const config::AppContext context = config::app_context_or_exit();
  shell::Bridge bridge(context.permissions);
  shell::BridgeEventSink pages(bridge);
  RunEvents& events = *new RunEvents(pages);
  const CloseOnExit close_events{events};
  const state::App app{app_state, events};
  dispatch::Runtime runtime;
  bridge.set_handler([&app, &runtime](shell::Request request) {
    return dispatch::invoke_dispatcher(app, runtime, std::move(request));
  });
  shell::HttpTransport transport(bridge, context, shell::make_secret());
  if (!transport.start(first_port)) return shell_build_failed("no loopback port could be bound");
  on_serving(transport.port(), transport.page_url("index.html"));
  // The desktop setup step will start it; until then it starts once the pages can listen.
  scan::restore_caches_thread(app);

  const sigset_t set = stop_signals();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  run_exit_sequence(app_state);
  state::stop_all_monitors(app_state);  // what they would report has no page to go to
  transport.stop();
  runtime.shutdown();
  return 0;
}

int run_app() {
  // Until the desktop windows exist, every start publishes the page address: it is the only way
  // in, display or not.
  return run_app(shell::default_port(getuid()),
                 [](uint16_t, const std::string& url) { shell::publish_page_address(url); });
}

}  // namespace entry
