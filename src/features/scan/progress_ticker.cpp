#include "features/scan/progress_ticker.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/path/exact_first.h"
#include "features/scan/progress_estimate.h"

namespace scan {

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(300);

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


// What one ticker carries from tick to tick.
struct TickerRun {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  TickInput in;
};

void send_tick(const state::App& app, const std::string& root, const mft::ScanProgress& progress, TickerRun& run) {
  TickInput& in = run.in;
  in.entries = progress.entries.load(std::memory_order_relaxed);
  in.pct = progress.pct.load(std::memory_order_relaxed);
  in.phase = progress.phase.load(std::memory_order_relaxed);
  if (in.pct == mft::ScanProgress::kNoEstimate && in.expected_total == 0)
    in.expected_total = expected_total(app.state, root);
  in.elapsed_s = seconds_since(run.start);
  const Tick tick = progress_tick(in);
  in.best = tick.best;
  app.events.emit("scan-progress", progress_payload(in.entries, tick, in.phase, root));
}

void tick_until_done(const state::App& app, const std::string& root, const mft::ScanProgress& progress,
                     const std::atomic<bool>& done, const std::function<void()>& pause, TickerRun& run) {
  while (!done.load()) {
    send_tick(app, root, progress, run);
    pause();
  }
}

}  // namespace

uint64_t expected_total(state::AppState& state, std::string_view root) {
  auto indexes = state.indexes.lock();
  paths::ExactFirst match;
  for (const auto& [vol, index] : *indexes) match.offer(vol, paths::match_name(index.root, root));
  const std::optional<size_t> vol = match.chosen();
  if (!vol) return 0;
  const mft::VolumeIndex& index = indexes->at(uint32_t(*vol));
  return index.files + index.dirs;
}

void run_progress_ticker(const state::App& app, const std::string& root, const mft::ScanProgress& progress,
                         const std::atomic<bool>& done, const std::function<void()>& pause) {
  TickerRun run;
  tick_until_done(app, root, progress, done, pause, run);
}

void spawn_progress_ticker(const state::App& app, std::string root, std::shared_ptr<const mft::ScanProgress> progress,
                           state::SharedFlag done, const state::ThreadLauncher& launch) {
  // The first tick is sent here, before the walk starts, so that even a scan that ends before
  // the ticker's thread first runs has shown its start; every later tick comes from the thread.
  TickerRun run;
  send_tick(app, root, *progress, run);
  const auto pause = [] { std::this_thread::sleep_for(kTickInterval); };
  try {
    launch([app, root = std::move(root), progress = std::move(progress), done = std::move(done), run, pause]() mutable {
      pause();
      tick_until_done(app, root, *progress, *done, pause, run);
    });
  } catch (const std::system_error&) {
    // No ticker: the page sees no further progress, the scan itself is unaffected.
  }
}

}  // namespace scan
