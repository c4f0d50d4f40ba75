/*
 * Turns a path into a finished index by walking it. run_scan normalizes and checks the root, then
 * walk_rows builds the shared WalkState and walk_tree runs the workers over it. Once all workers
 * have joined, the batches are merged into one map. run_scan turns an overfull or empty result
 * into an error, reports skipped folders, and hands the rows to the finishing pass.
 */
#include "core/walk/scan_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "core/mft/finalize.h"
#include "core/util/parallel_for.h"
#include "core/walk/entry_values.h"
#include "core/walk/normalize_root.h"
#include "base/priority.h"
#include "core/walk/scan_walk.h"

namespace walk {

namespace {

constexpr unsigned kMaxWorkers = 16;

// Runs the workers and waits for them. A worker thread that cannot be started leaves the walk to
// the others; when none can, the calling thread walks alone, so a scan never fails for that.
void walk_tree(WalkState& state, const FolderReader& reader) {
  // At most kMaxWorkers (16) threads, whatever the processor count.
  const unsigned workers = worker_count();
  std::vector<std::thread> threads;
  threads.reserve(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) {
      // The lambda captures state and reader by reference; the joins below end every started
      // thread before walk_tree returns, so neither is used after that.
      threads.emplace_back([&state, &reader] {
        priority::lower_this_thread(priority::Level::kUtility);
        walk_mac::scan_walk(state, reader);
      });
    }
  } catch (const std::system_error&) {
    // When, say, 16 threads were asked for and the fifth throws, four keep walking and the caller
    // only joins them; only when none started does it walk itself.
    if (threads.empty()) walk_mac::scan_walk(state, reader);
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace

WalkedRows walk_rows(const std::string& root, uint64_t root_dev, mft::ScanProgress& progress,
                     const FolderReader& reader, size_t held_limit, mft::RawMap::Names names) {
  WalkState state(root, root_dev, progress, held_limit, names);
  walk_tree(state, reader);
  // Must follow walk_tree: each worker hands its last batch to the merger only as it ends, so
  // joining earlier would lose rows.
  BatchMerger::Joined joined = state.batches.finish();
  return {std::move(joined.rows), state.skipped.load(), joined.too_many};
}

unsigned worker_count() { return util::worker_count(kMaxWorkers); }

std::variant<mft::VolumeIndex, mft::ScanError> run_scan(std::string_view path, mft::ScanProgress& progress,
                                                        const FolderReader& reader, std::FILE* report) {
  const mft::Clock::time_point started = mft::Clock::now();
  std::variant<std::string, mft::ScanError> normalized = mft::normalize_root(path);
  if (auto* error = std::get_if<mft::ScanError>(&normalized)) return std::move(*error);
  std::string root = std::get<std::string>(std::move(normalized));

  struct stat st;
  if (::stat(root.c_str(), &st) != 0) {
    // errno is saved at once, since building the message below may change it.
    const int err = errno;
    return mft::ScanError{"cannot access " + root + " (" + std::system_category().message(err) + ")"};
  }
  if (!S_ISDIR(st.st_mode)) return mft::ScanError{root + " is not a directory"};

  auto [rows, skipped, too_many] = walk_rows(root, device_id(major(st.st_dev), minor(st.st_dev)), progress, reader,
                                             held_folder_limit(), mft::RawMap::Names::kLowered);
  // Checked before the skipped report, so a refused walk prints no skipped line.
  if (too_many) return mft::ScanError{root + " has too many entries for one index"};
  if (skipped > 0)
    std::fprintf(report, "[%s] walk: %llu director(ies) skipped (access denied)\n", root.c_str(),
                 static_cast<unsigned long long>(skipped));
  // Checked after the report, so a root whose folders were all denied still prints how many were
  // skipped before failing.
  if (rows.empty()) return mft::ScanError{"walk of " + root + " found nothing (empty or access denied)"};
  progress.phase.store(mft::ScanProgress::kPhaseBuilding);
  mft::VolumeIndex index = mft::finalize(std::move(root), std::move(rows), started, mft::kMethodWalk);
  // The raw st_dev, not the device_id form that the walk compared devices with.
  index.root_device = st.st_dev;
  return index;
}

}  // namespace walk
