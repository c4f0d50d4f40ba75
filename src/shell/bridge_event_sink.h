// The bridge as the back end's event sink: what the application handle carries so that command
// bodies and long-lived threads can send events to every page. Header-only, so that the bridge
// itself does not depend on the application state.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "app/state/events.h"
#include "shell/bridge.h"

namespace shell {

class BridgeEventSink final : public state::EventSink {
 public:
  explicit BridgeEventSink(Bridge& bridge) : bridge_(bridge) {}
  void emit(std::string_view event, std::string payload_json) override {
    bridge_.emit(event, std::move(payload_json));
  }

 private:
  Bridge& bridge_;
};

}  // namespace shell
