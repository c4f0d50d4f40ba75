/*
 * Loads every cached index and prints each one's totals and rebuild time. It replays, for at most
 * five seconds, the journal of each index that saved one. It ends with the number of caches and
 * the time the whole mode took on the steady clock.
 */
#include "main/console/restore_mode.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/console/console_lines.h"
#include "core/persist/persist.h"
#include "live/run_sync.h"
#include "live/uuid_hash.h"

namespace console {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr double kReplaySeconds = 5.0;

uint64_t millis_since(SteadyClock::time_point start) {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// The id a replay starts after: the stored position, or 0 for one that no event id can be (a
// value that is negative as a signed number).
uint64_t replay_since(uint64_t position) { return int64_t(position) < 0 ? 0 : position; }

void replay(mft::VolumeIndex& index, std::ostream& out) {
  const std::optional<uint64_t> identity = monitor_mac::uuid_hash(index.root);
  // Called only for an index with a journal. A missing identity, or one that differs from the
  // journal's, means the stored event ids do not belong to this volume's history, so nothing is
  // replayed.
  if (!identity || *identity != index.journal->first) {
    out << "[" << index.root << "] inotify history unavailable — stale until rescan\n";
    return;
  }
  const monitor_mac::ChangeSink sink = [&out](std::string line) { print_change_line(out, line); };
  // A stored position whose top bit is set replays from 0 instead.
  const uint64_t changes = monitor_mac::run_sync(index, replay_since(index.position), kReplaySeconds, true, sink);
  out << "[" << index.root << "] replayed " << changes << " change(s); now " << counts_text(index) << "\n";
}

}  // namespace

void run_restore(std::ostream& out) {
  const SteadyClock::time_point start = SteadyClock::now();
  std::vector<mft::VolumeIndex> indexes = persist::load_all();
  for (mft::VolumeIndex& index : indexes) {
    out << "[" << index.root << "] restored: " << counts_text(index) << ", rebuilt in " << index.elapsed_ms << " ms"
        << (index.journal ? " (journal position saved)" : "") << "\n";
    out.flush();
    if (index.journal) replay(index, out);
  }
  out << indexes.size() << " cache(s) restored in " << millis_since(start) << " ms total\n";
}

}  // namespace console
