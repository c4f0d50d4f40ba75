#include "features/content/run.h"

#include <algorithm>
#include <chrono>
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
  util::ThreadGroup threads(workers + 1);  // and the progress ticker
  bool started = true;
  for (size_t i = 0; i < workers && started; ++i) {
    state.workers_running.fetch_add(1);
    started = threads.start([&state] {
      struct Leaving {  // counts the worker out however its thread ends
        RunState& run;
        ~Leaving() { run.announce([this] { run.workers_running.fetch_sub(1); }); }
      } leaving{state};
      content_worker(state);
    });
    if (!started) state.workers_running.fetch_sub(1);
  }
  started = started && threads.start([&state, &options] { content_progress_ticker(state, options.progress); });

  if (started) {
    while (!driver_may_stop(state)) state.pause(kDriverPause, [&state] { return driver_may_stop(state); });
  } else {
    state.stop.store(true);
  }
  state.announce([&state] { state.done_flag.store(true); });
  threads.join();
  if (!threads.failure().empty()) throw std::runtime_error(threads.failure());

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
