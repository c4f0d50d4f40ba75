// How the back end reaches the pages: named events with JSON payloads, and the application
// handle that long-lived threads carry.
//
// The shell's bridge implements EventSink; every event goes to every page. emit never blocks
// and never fails as seen by the caller: a payload that cannot be delivered is dropped.
#pragma once

#include <string>
#include <string_view>

#include "app/state/app_state.h"

namespace state {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// The application handle: the state and the event sink, both alive until the process ends, so
// a copy may travel to any thread.
struct App {
  AppState& state;
  EventSink& events;
};

}  // namespace state
