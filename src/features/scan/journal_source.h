// Where the scan command and the start-up restore learn about a volume's event history: its
// identity, the current event id, and the streams its live monitor follows. The system's by
// default; tests put a changed identity or a fake stream in their place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "live/event_ids.h"
#include "live/event_stream.h"
#include "live/inotify_stream.h"
#include "live/uuid_hash.h"

namespace scan {

struct JournalSource {
  // The identity hash of the history of the volume that holds a root; none without one.
  std::function<std::optional<uint64_t>(std::string_view root)> identity = monitor_mac::uuid_hash;
  // The event id of the present moment.
  std::function<uint64_t()> current_id = live::current_event_id;
  live::StreamFactory streams = live::create_inotify_stream;
};

}  // namespace scan
