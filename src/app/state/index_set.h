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
// - Installers that may be refused (install_checked: the scan command and the start-up restore)
//   run one at a time, each with its follow-up (the monitor start) done before the next looks at
//   the set. So no index is installed inside a location that another installation covered
//   meanwhile, a cache never replaces a scan of this run, and the monitor left running on a
//   volume is the one of the index installed last. One process-wide lock serialises them (an
//   installation of "/" and one of a folder below it concern each other as much as two of one
//   root); it is taken with no state lock held and comes before all of them.
//
// Locks: install_index takes `indexes` briefly to list the installed roots, then twice more, and
// stops the absorbed monitors between the last two, with no lock held; stop_monitor takes
// `monitors` and then `run_loops`, never together;
// `results` is emptied while `indexes` is held. update_excludes stores the excludes (settings
// lock) before it takes `indexes`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/events.h"
#include "base/settings.h"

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

// Why install_checked did not install.
enum class Refusal {
  kNone,
  kCovered,           // an installed index covers the new root
  kScannedInstalled,  // the new index is a restored one and its location is installed from a scan
  kForgotten,         // with Installing::kOverItsLocation: the location is no longer installed
};

// What install_checked may install: any index, or only one that replaces the index of a location
// still installed. A location that the program reads again on its own (after a lost event
// stream) and that the user forgot meanwhile stays forgotten.
enum class Installing { kAny, kOverItsLocation };

struct CheckedInstallation {
  Refusal refused = Refusal::kNone;
  std::string covering_root;  // with kCovered: the first covering root in the map's order
  Installation installation;  // without a refusal
};

// install_index, unless the set as it is now refuses the index (see Refusal). `follow_up` runs
// with the new volume id right after the installation, before any other install_checked call
// can look at the set; it is called with no state lock held. Returns what happened.
CheckedInstallation install_checked(AppState& state, mft::VolumeIndex index,
                                    const std::function<void(uint32_t vol)>& follow_up,
                                    Installing installing = Installing::kAny);

// Takes the index of `vol` out of the set (none when there is none), one at a time with
// install_checked: an installation over its location either sees the location gone or is
// installed before it is taken out, never after.
std::optional<mft::VolumeIndex> take_out_index(AppState& state, uint32_t vol);

// One "index-removed" event {"root","vol"} per absorbed index, in list order.
void emit_absorbed(const App& app, const AbsorbedList& absorbed);

// Sets the stop flag of the volume's live monitor and stops its loop, if it has them; does not
// wait for the monitor thread, which ends once its loop returns.
void stop_monitor(AppState& state, uint32_t vol);

// stop_monitor of every volume that has a monitor entry: the monitors of an application run end
// with it, since they report through that run's event sink.
void stop_all_monitors(AppState& state);

// Stores the new (already normalised) exclude list in the settings, saves them, and re-flags
// every row of every installed index; counters, folder totals and aggregate caches stay. Why the
// save failed, when it did (the list is in effect all the same).
settings::SaveError update_excludes(AppState& state, std::vector<std::string> excludes);

// Empties the stored result set. The caller holds `indexes`, or needs no index.
void clear_results(AppState& state);

// Replaces the stored references (the caller holds `results`), stops the content search begun on
// the set it replaces, and gives the new version.
uint64_t replace_results(StoredResults& stored, ResultSet refs);

}  // namespace state
