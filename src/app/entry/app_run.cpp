// The application run: state, runtime, bridge and server, ended by a stop signal.
#include "app/entry/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/config/context_thread.h"
#include "app/dispatch/dispatcher.h"
#include "app/dispatch/runtime.h"
#include "app/state/app_state.h"
#include "app/state/events.h"
#include "shell/bridge.h"
#include "shell/bridge_event_sink.h"
#include "shell/http_transport.h"
#include "shell/page_address.h"
#include "shell/secret.h"

namespace entry {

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
  static state::AppState& app_state = state::AppState::create();  // once per process, never freed
  const config::AppContext context = config::app_context_or_exit();
  shell::Bridge bridge(context.permissions);
  shell::BridgeEventSink sink(bridge);
  const state::App app{app_state, sink};
  dispatch::Runtime runtime;
  bridge.set_handler([&app, &runtime](shell::Request request) {
    return dispatch::invoke_dispatcher(app, runtime, std::move(request));
  });
  shell::HttpTransport transport(bridge, context, shell::make_secret());
  if (!transport.start(first_port)) {
    std::fputs("seekwell: no loopback port could be bound\n", stderr);
    return 1;
  }
  on_serving(transport.port(), transport.page_url("index.html"));

  const sigset_t set = stop_signals();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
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
