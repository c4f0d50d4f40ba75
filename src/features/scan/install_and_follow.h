// The end that a scan and a restore share: put the index in place, follow its volume's event
// stream when its history is known, announce what it absorbed, and report what was installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "features/scan/journal_source.h"
#include "app/state/events.h"
#include "app/state/index_set.h"
#include "app/state/scan_stats.h"
#include "core/mft/volume_index.h"

namespace scan {

struct Placed {
  state::Refusal refused = state::Refusal::kNone;
  std::string covering_root;  // with Refusal::kCovered
  state::ScanStats stats;     // without a refusal
};

// Installs the index (state::install_checked). When `since` is given, the live monitor starts
// from it as the installation's follow-up, so no other installation comes in between; a stream
// it loses is mended by reading the location again (mend_lost.h). Then one
// "index-removed" per absorbed index. The stats are read after the monitor start, `live` when
// one was started; if the index is already gone again (a covering installation or forget_volume
// took it out), they are those it was installed with.
Placed install_and_follow(const state::App& app, mft::VolumeIndex index, std::optional<uint64_t> since,
                          const JournalSource& journal, state::Installing installing = state::Installing::kAny);

}  // namespace scan
