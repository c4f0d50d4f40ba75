// An event sink that keeps what was emitted.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/state/events.h"

namespace testing_support {

// Keeps each emitted event as a name and payload pair, in emit order, under a mutex, so emits from
// other threads can be recorded while a test reads.
class RecordingSink : public state::EventSink {
 public:
  using Event = std::pair<std::string, std::string>;  // (name, payload)

  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }

  // Returns a copy taken under the lock, so the caller can compare it freely.
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace testing_support
