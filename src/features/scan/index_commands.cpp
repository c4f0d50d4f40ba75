#include "features/scan/index_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "base/stderr_log.h"
#include "app/state/index_set.h"
#include "core/persist/persist.h"

namespace scan {

reply::Answer forget_volume(state::AppState& state, uint32_t vol) {
  stop_monitor(state, vol);
  const std::optional<mft::VolumeIndex> forgotten = state::take_out_index(state, vol);
  clear_results(state);
  if (!forgotten) return reply::Answer::failure("volume not found");
  persist::delete_cache(forgotten->root);
  stderr_log::root_line(forgotten->root, "forgotten (index + cache removed)");
  return reply::Answer::null();
}

bool has_caches() {
  const auto dir = persist::index_dir();
  if (!dir) return false;
  const std::unique_ptr<state::FolderListing> listing = state::list_folder(*dir);
  return listing && has_cache_entry(*listing);
}

bool has_cache_entry(state::FolderListing& listing) {
  std::string name;
  for (int failed_in_a_row = 0; failed_in_a_row <= kMaxFailedReads;) {
    switch (listing.next(name)) {
      case state::FolderListing::Step::kEnd:
        return false;
      case state::FolderListing::Step::kUnreadable:
        ++failed_in_a_row;
        break;
      case state::FolderListing::Step::kName:
        if (persist::is_cache_file_name(name)) return true;
        failed_in_a_row = 0;
        break;
    }
  }
  return false;
}

namespace {

// A monitor follows the volume: it was started and not told to stop, and its thread holds a
// loop that is still running; what it does not follow is in its entry. A monitor that failed to start, gave up (rescan needed) or saw its
// root go has no such loop; it keeps its `monitors` entry until the volume is stopped.
// The monitor's entry when it follows the volume, else null.
const state::MonitorLoop* follower(uint32_t vol, const state::AppState::MonitorMap& monitors,
                                   const state::AppState::RunLoopMap& loops) {
  const auto flag = monitors.find(vol);
  const auto loop = loops.find(vol);
  const bool followed =
      flag != monitors.end() && !flag->second->load() && loop != loops.end() && !loop->second.loop.stopped();
  return followed ? &loop->second : nullptr;
}

}  // namespace

std::vector<state::ScanStats> list_indexed(state::AppState& state) {
  auto indexes = state.indexes.lock();
  auto monitors = state.monitors.lock();
  auto loops = state.run_loops.lock();
  auto cache_errors = state.cache_errors.lock();
  std::vector<state::ScanStats> list;
  list.reserve(indexes->size());
  for (const auto& [vol, index] : *indexes) {
    const auto error = cache_errors->find(vol);
    const state::MonitorLoop* monitor = follower(vol, *monitors, *loops);
    list.push_back(state::scan_stats(vol, index, monitor != nullptr,
                                     error == cache_errors->end() ? std::nullopt : std::optional(error->second),
                                     monitor ? monitor->following : live::Following{}));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const state::ScanStats& a, const state::ScanStats& b) { return a.root < b.root; });
  return list;
}

}  // namespace scan
