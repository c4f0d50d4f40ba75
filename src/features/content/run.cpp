#include "features/content/run.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/content/worker.h"
#include "base/text/lower.h"
#include "core/util/parallel_for.h"
#include "core/util/thread_group.h"

namespace content {

namespace {

constexpr std::chrono::milliseconds kDriverPause{60};

bool driver_may_stop(const RunState& run) {
  const size_t total = run.candidates.size();
  return run.next_candidate.load() > total || run.done() >= total || run.cancel.load() ||
         run.workers_running.load() == 0;
}

std::vector<Unread> most_first(const std::map<int, uint64_t>& unread) {
  std::vector<Unread> out;
  for (const auto& [error, files] : unread) out.push_back({error, files});
  std::stable_sort(out.begin(), out.end(), [](const Unread& a, const Unread& b) { return a.files > b.files; });
  return out;
}

// Counts a worker out however its lane ends.
struct Leaving {
  RunState& run;
  ~Leaving() { run.announce([this] { run.workers_running.fetch_sub(1); }); }
};

// Waits until the run may stop, and then tells the reporter it is done.
void drive(RunState& state) {
  while (!driver_may_stop(state)) state.pause(kDriverPause, [&state] { return driver_may_stop(state); });
  state.announce([&state] { state.done_flag.store(true); });
}

// The run on lanes of the pool, lane 0 its reporter: the first failure among them (empty when
// none), or none when the pool cannot take the run.
std::optional<std::string> run_on_pool(WorkerPool& pool, RunState& state, size_t workers, const ProgressFn& progress) {
  const uint64_t keep_up_to = kept_helper_bytes(*state.pdf.budget, pool.capacity());
  state.workers_running.fetch_add(workers);
  const bool started = pool.start(workers + 1, [&state, &progress, keep_up_to](size_t lane, WorkerKit& kit) {
    if (lane == 0) return content_progress_ticker(state, progress);
    const Leaving leaving{state};
    content_worker(state, kit, keep_up_to);
  });
  if (!started) {
    state.workers_running.fetch_sub(workers);
    return std::nullopt;
  }
  drive(state);
  return pool.wait();
}

// The run on threads of its own, one more for the reporter: the first failure among them.
std::string run_on_threads(RunState& state, size_t workers, const ProgressFn& progress) {
  util::ThreadGroup threads(workers + 1);
  bool started = true;
  for (size_t i = 0; i < workers && started; ++i) {
    state.workers_running.fetch_add(1);
    started = threads.start([&state] {
      const Leaving leaving{state};
      content_worker(state);
    });
    if (!started) state.workers_running.fetch_sub(1);
  }
  started = started && threads.start([&state, &progress] { content_progress_ticker(state, progress); });
  if (started) {
    drive(state);
  } else {
    state.stop.store(true);
    state.announce([&state] { state.done_flag.store(true); });
  }
  threads.join();
  return threads.failure();
}

}  // namespace

size_t default_workers() { return util::worker_count(8); }

std::string needle_of(std::string_view text, bool case_sensitive) {
  return case_sensitive ? std::string(text) : text::lower(text);
}

Outcome run(const std::vector<Candidate>& candidates, std::string_view text, const std::atomic<bool>& cancel,
            const RunOptions& options) {
  const query::SubstringFinder finder(needle_of(text, options.case_sensitive));
  RunState state(candidates, finder, options.case_sensitive, cancel, options.online_only, options.pdf);

  // A thread that could claim nothing only costs its start and its exit: a search over a few
  // files starts a worker for each.
  const size_t workers =
      std::max<size_t>(1, std::min(options.workers ? options.workers : default_workers(), candidates.size()));
  std::optional<std::string> failure;
  if (options.pool) failure = run_on_pool(*options.pool, state, workers, options.progress);
  if (!failure) failure = run_on_threads(state, workers, options.progress);
  if (!failure->empty()) throw std::runtime_error(*failure);

  std::sort(state.found.begin(), state.found.end());
  Outcome outcome;
  outcome.hits.reserve(state.found.size());
  for (const auto& [position, ref] : state.found) outcome.hits.push_back(ref);
  outcome.scanned = state.scanned.load();
  outcome.skipped = state.skipped.load();
  outcome.skipped_cloud = state.skipped_cloud.load();
  outcome.unread = most_first(state.unread);
  return outcome;
}

}  // namespace content
