/*
 * Installs a finished index and, when an event id is given, starts the live monitor from inside
 * the installation callback, so nothing is installed in between. It then announces the indexes it
 * absorbed and returns the installed stats.
 */
#include "features/scan/install_and_follow.h"

#include <utility>

#include "app/monitor/monitor.h"
#include "features/scan/mend_lost.h"

namespace scan {

Placed install_and_follow(const state::App& app, mft::VolumeIndex index, std::optional<uint64_t> since,
                          const JournalSource& journal, state::Installing installing) {
  const bool live = since.has_value();
  // This runs on the installing thread before any monitor exists that could ask for a re-read.
  if (live) prepare_mending();
  Placed placed;
  // The stats and the root are read before `index` is moved into install_checked below.
  placed.stats = state::scan_stats(0, index, live);
  const std::string root = index.root;
  const state::CheckedInstallation checked =
      state::install_checked(app.state, std::move(index), [&](uint32_t vol) {
        if (live)
          monitor_mac::start_monitor_mac(app, app.state, vol, root, *since, journal.streams,
                                         [app, root, journal] { mend_lost_stream(app, root, journal); });
      },
      installing);
  placed.refused = checked.refused;
  placed.covering_root = checked.covering_root;
  // A refused index returns the stats it came with, with vol 0.
  if (checked.refused != state::Refusal::kNone) return placed;

  const uint32_t vol = checked.installation.vol;
  state::emit_absorbed(app, checked.installation.absorbed);
  placed.stats.vol = vol;
  auto indexes = app.state.indexes.lock();
  // If the volume is already gone, the stats stay the pre-install ones, now with their vol.
  if (const auto it = indexes->find(vol); it != indexes->end()) placed.stats = state::scan_stats(vol, it->second, live);
  return placed;
}

}  // namespace scan
