// The command layer served over the loopback HTTP transport, in process, for benchmarks that
// time a page's request against the same work done directly: the real bridge, dispatcher and
// runtime over a given application state, and a keep-alive client that sends the secret and a
// matching Origin as a page does.
#pragma once

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "main/command_table/command_table.h"
#include "main/entry/context_thread.h"
#include "app/dispatch/runtime.h"
#include "shell/bridge.h"
#include "shell/bridge_event_sink.h"
#include "shell/http_transport.h"
#include "shell/request_guard.h"
#include "shell/secret.h"

namespace bench {

class ServedBridge {
 public:
  // Ends the process when no loopback port can be had: a benchmark has nothing to time then.
  explicit ServedBridge(state::AppState& app_state)
      : context_(entry::app_context_or_exit()),
        bridge_(context_.permissions),
        sink_(bridge_),
        app_{app_state, sink_},
        secret_(shell::make_secret()),
        transport_(bridge_, context_, secret_) {
    bridge_.set_handler([this](request::Request request) {
      return command_table::invoke_dispatcher(app_, runtime_, std::move(request));
    });
    if (!transport_.start(0)) {
      std::fputs("no loopback port\n", stderr);
      std::exit(1);
    }
    client_.emplace("127.0.0.1", transport_.port());
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    headers_ = {{shell::kSecretHeader, secret_}, {"Origin", "http://127.0.0.1:" + std::to_string(transport_.port())}};
  }

  ~ServedBridge() {
    client_.reset();
    transport_.stop();
    runtime_.shutdown();
  }

  ServedBridge(const ServedBridge&) = delete;
  ServedBridge& operator=(const ServedBridge&) = delete;

  // POST /invoke/<command> with a JSON body, as a page sends it.
  httplib::Result post(const std::string& command, const std::string& body) {
    return client_->Post("/invoke/" + command, headers_, body, "application/json");
  }

 private:
  const config::AppContext context_;
  shell::Bridge bridge_;
  shell::BridgeEventSink sink_;
  const state::App app_;
  dispatch::Runtime runtime_;
  const std::string secret_;
  shell::HttpTransport transport_;
  std::optional<httplib::Client> client_;
  httplib::Headers headers_;
};

}  // namespace bench
