#include "features/scan/scan_command.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "base/coverage.h"
#include "base/page_path.h"
#include "features/scan/install_and_follow.h"
#include "features/scan/progress_ticker.h"
#include "features/analysis/space/parent_rows.h"
#include "features/scan/scan_once.h"
#include "core/walk/normalize_root.h"

namespace scan {

namespace {

// The first installed root (in the map's order) that covers `root`. The roots are read under
// `indexes` and asked about after, since the coverage rule may look at the disk.
std::optional<std::string> covering_root(state::AppState& state, const std::string& root) {
  std::vector<std::string> installed;
  {
    auto indexes = state.indexes.lock();
    for (const auto& [vol, index] : *indexes) installed.push_back(index.root);
  }
  for (std::string& candidate : installed)
    if (platform::index_covers(candidate, root)) return std::move(candidate);
  return std::nullopt;
}

// Sets the done flag however the walk ends.
struct DoneOnExit {
  state::SharedFlag done;
  ~DoneOnExit() { done->store(true); }
};

// The walk, or the message that answers the command.
std::variant<mft::VolumeIndex, std::string> walk(const WalkRunner& run_walk, const std::string& root,
                                                 std::shared_ptr<mft::ScanProgress> progress) {
  try {
    WalkResult result = run_walk(root, std::move(progress));
    if (auto* error = std::get_if<mft::ScanError>(&result)) return std::move(error->message);
    return std::move(std::get<mft::VolumeIndex>(result));
  } catch (const std::exception& e) {
    return "scan task failed: " + std::string(e.what());
  } catch (...) {
    return std::string("scan task failed: unknown error");
  }
}

}  // namespace

std::string covered_message(std::string_view covering_root, std::string_view path) {
  const std::string root(covering_root);
  return "COVERED|" + root + "|" + std::string(path) + " is already searchable inside the " + root +
         " index. Rescan " + root + " to refresh it.";
}

namespace {

// The scan of the location at `root` (a real path), from the coverage check to the installation.
reply::Answer scan_root(const state::App& app, const std::string& root, const WalkRunner& run_walk,
                        const JournalSource& journal, const state::ThreadLauncher& launch,
                        state::Installing installing) {
  if (auto covering = covering_root(app.state, root)) return reply::Answer::failure(covered_message(*covering, root));

  // (identity, event id) of the history, read before the walk.
  std::optional<std::pair<uint64_t, uint64_t>> history;
  if (const std::optional<uint64_t> identity = journal.identity(root)) history.emplace(*identity, journal.current_id());

  auto progress = std::make_shared<mft::ScanProgress>();
  std::variant<mft::VolumeIndex, std::string> walked;
  {
    DoneOnExit ticker_stop{state::make_flag()};
    spawn_progress_ticker(app, root, progress, ticker_stop.done, launch);
    walked = walk(run_walk, root, progress);
  }
  if (auto* message = std::get_if<std::string>(&walked)) return reply::Answer::failure(std::move(*message));

  mft::VolumeIndex& index = std::get<mft::VolumeIndex>(walked);
  std::optional<uint64_t> since;
  if (history) {
    index.journal = history;
    index.position = history->second;
    since = history->second;
  }
  const Placed placed = install_and_follow(app, std::move(index), since, journal, installing);
  if (placed.refused == state::Refusal::kCovered)
    return reply::Answer::failure(covered_message(placed.covering_root, root));
  if (placed.refused == state::Refusal::kForgotten) return reply::Answer::failure(std::string(kForgottenMessage));
  // The Disk Space view asks for the new location the moment the scan answers.
  space::ready_parent_rows(app.state, placed.stats.vol);
  state::save_index_async(app, placed.stats.vol);
  return reply::Answer::of(placed.stats);
}

}  // namespace

reply::Answer scan_path(const state::App& app, std::string_view path, const WalkRunner& run_walk,
                        const JournalSource& journal, const state::ThreadLauncher& launch,
                        state::Installing installing) {
  auto normalized = mft::normalize_root(path);
  if (auto* error = std::get_if<mft::ScanError>(&normalized)) return reply::Answer::failure(error->message);
  if (auto fault = platform::page_path_fault(std::get<std::string>(normalized))) return reply::Answer::failure(*fault);
  // One folder is one location, however the path reached it.
  const std::string root = platform::real_root(std::get<std::string>(normalized));
  return scan_once(app.state, root, [&] { return scan_root(app, root, run_walk, journal, launch, installing); });
}

}  // namespace scan
