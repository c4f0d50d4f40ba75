// The set of installed indexes: installing, absorbing, stopping a monitor and re-flagging.
//
// Invariants:
// - One index per location. A new index takes out (absorbs) every installed index that it
//   covers, and replaces an index of the same location under that index's volume id; any other
//   root gets the next id of `next_vol`. Roots that differ only in case are the same location
//   only when they name one folder on disk (platform::same_location), and the exact root wins;
//   coverage is platform::index_covers, asked before `indexes` is taken (location_match.h).
// - Every change of the set, or of its flags, empties the stored result set, whose row numbers
//   would otherwise point into indexes that no longer exist or filter differently.
// - Absorbed indexes are out of the map before their monitors stop and their caches go.
//
// Locks: install_index takes `indexes` briefly to list the installed roots, then twice more, and
// stops the absorbed monitors between the last two, with no lock held; stop_monitor takes
// `monitors` and then `run_loops`, never together;
// `results` is emptied while `indexes` is held. update_excludes stores the excludes (settings
// lock) before it takes `indexes`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/events.h"

namespace state {

// An installed index that an installation took out of the map.
struct Absorbed {
  uint32_t vol = 0;
  std::string root;

  bool operator==(const Absorbed&) const = default;
};
using AbsorbedList = std::vector<Absorbed>;

struct Installation {
  uint32_t vol = 0;
  AbsorbedList absorbed;  // in the map's order
};

// Installs the index, absorbing what it covers; writes "[{}] absorbed into {} (index + cache
// removed)" per absorbed index and deletes its cache. Sends no event and writes no cache of its
// own: the callers announce the absorbed list (emit_absorbed) and save.
Installation install_index(AppState& state, mft::VolumeIndex index);

// One "index-removed" event {"root","vol"} per absorbed index, in list order.
void emit_absorbed(const App& app, const AbsorbedList& absorbed);

// Sets the stop flag of the volume's live monitor and stops its loop, if it has them; does not
// wait for the monitor thread, which ends once its loop returns.
void stop_monitor(AppState& state, uint32_t vol);

// Stores the new (already normalised) exclude list in the settings, saves them, and re-flags
// every row of every installed index; counters, folder totals and aggregate caches stay.
void update_excludes(AppState& state, std::vector<std::string> excludes);

// Empties the stored result set. The caller holds `indexes`, or needs no index.
void clear_results(AppState& state);

// Replaces the stored references (the caller holds `results`) and gives the new version.
uint64_t replace_results(StoredResults& stored, ResultSet refs);

}  // namespace state
