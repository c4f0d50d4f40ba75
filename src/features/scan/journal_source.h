// Where the scan command and the start-up restore learn about a volume's event history: its
// identity, the current event id, and the streams its live monitor follows; and how the back end
// reads a location again once its stream is lost (mend_lost.h). The system's by default; tests
// put a changed identity, a fake stream, a held walk or threads they join in their place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/state/cache_save.h"
#include "features/scan/walk_runner.h"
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
  // The walk of a re-read after a lost stream, on the re-read's own thread, and what starts that
  // thread (and its progress ticker).
  WalkRunner rewalk = walk_here;
  state::ThreadLauncher launch = state::launch_detached;
};

}  // namespace scan
