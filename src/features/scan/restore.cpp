#include "features/scan/restore.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "features/scan/install_and_follow.h"
#include "base/stderr_log.h"
#include "core/persist/persist.h"

namespace scan {

namespace {


// Where the monitor resumes: the stored position, when the index holds a journal taken on the
// volume that holds its root now.
std::optional<uint64_t> resume_position(const mft::VolumeIndex& index, const JournalSource& journal) {
  if (!index.journal) return std::nullopt;
  const std::optional<uint64_t> identity = journal.identity(index.root);
  if (!identity || *identity != index.journal->first) return std::nullopt;
  return index.position;
}

void restore_one(const state::App& app, mft::VolumeIndex index, const JournalSource& journal) {
  const std::string root = index.root;
  const bool has_journal = index.journal.has_value();
  const std::optional<uint64_t> since = resume_position(index, journal);
  const Placed placed = install_and_follow(app, std::move(index), since, journal);
  switch (placed.refused) {
    case state::Refusal::kScannedInstalled: return;  // this run's scan saves its own file
    case state::Refusal::kForgotten: return;         // not asked of a restore
    case state::Refusal::kCovered:
      stderr_log::root_line(root, "cache covered by " + placed.covering_root + " — removed");
      persist::delete_cache(root);
      return;
    case state::Refusal::kNone: break;
  }
  if (has_journal && !since)
    stderr_log::root_line(root, "inotify history unavailable (volume changed) — index is stale until the next rescan");
  stderr_log::root_line(root, "restored from cache: " + std::to_string(placed.stats.files) + " files, rebuilt in " +
                std::to_string(uint64_t(placed.stats.elapsed_ms)) + " ms" +
                (placed.stats.live ? " (journal replay resumed)" : ""));
  app.events.emit("index-restored", reply::encode(placed.stats));
}

}  // namespace

void restore_indexes(const state::App& app, std::vector<mft::VolumeIndex> loaded, const JournalSource& journal) {
  for (mft::VolumeIndex& index : loaded) restore_one(app, std::move(index), journal);
}

void restore_caches(const state::App& app, const JournalSource& journal) {
  restore_indexes(app, persist::load_all(), journal);
}

void restore_caches_thread(const state::App& app, const state::ThreadLauncher& launch) {
  try {
    launch([app] { restore_caches(app); });
  } catch (const std::system_error& e) {
    // The caches stay on disk for the next start; this run starts with no index.
    stderr_log::line(std::string("cache restore could not start: ") + e.what());
  }
}

}  // namespace scan
