/*
 * Runs one content search over a list of candidates with a shared RunState: the needle is lowered
 * unless the search is case-sensitive, worker threads and one progress ticker are started through
 * RunThreads, and the calling thread waits in pauses until driver_may_stop holds. It then sets
 * done_flag, joins every thread and rethrows the first failure any of them recorded. The hits are
 * sorted by position and returned with the run's counters.
 */
#include "content/run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "content/worker.h"
#include "core/text/lower.h"

namespace content {

namespace {

// How long the driver waits between two checks of driver_may_stop.
constexpr std::chrono::milliseconds kDriverPause{60};

// The threads of one run and the first failure among them.
class RunThreads {
 public:
  // Joining here keeps a joinable std::thread from being destroyed, which would call
  // std::terminate.
  ~RunThreads() { join(); }

  // Starts body on a new thread; false when the thread cannot be started.
  template <typename Body>
  bool start(Body body) {
    try {
      threads_.emplace_back([this, body]() mutable {
        // An exception escaping a thread's body would terminate the process, so it is recorded as
        // a failure instead.
        try {
          body();
        } catch (const std::exception& e) {
          fail(e.what());
        } catch (...) {
          fail("unknown exception");
        }
      });
      return true;
    } catch (const std::system_error& e) {
      fail(std::string("could not start a thread: ") + e.what());
      return false;
    }
  }

  void join() {
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  // The first failure's description; empty when none. Read after join().
  const std::string& failure() const { return failure_; }

 private:
  void fail(std::string description) {
    const std::lock_guard lock(mutex_);
    // Only the first failure is kept; later ones are dropped.
    if (failure_.empty()) failure_ = std::move(description);
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::string failure_;
};

// The last test keeps the driver from waiting forever once every worker has exited early.
bool driver_may_stop(const RunState& run) {
  const size_t total = run.candidates.size();
  return run.next_candidate.load() > total || run.done() >= total || run.cancel.load() ||
         run.workers_running.load() == 0;
}

}  // namespace

size_t default_workers() {
  const unsigned online = std::thread::hardware_concurrency();
  // For example, 16 online threads give 8 workers, and an unknown count (0) gives 4.
  return online == 0 ? 4 : std::min<size_t>(online, 8);
}

std::string needle_of(std::string_view text, bool case_sensitive) {
  return case_sensitive ? std::string(text) : text::lower(text);
}

Outcome run(const std::vector<Candidate>& candidates, std::string_view text, const std::atomic<bool>& cancel,
            const RunOptions& options) {
  const query::SubstringFinder finder(needle_of(text, options.case_sensitive));
  RunState state(candidates, finder, options.case_sensitive, cancel, options.online_only);

  RunThreads threads;
  const size_t workers = options.workers ? options.workers : default_workers();
  bool started = true;
  for (size_t i = 0; i < workers && started; ++i) {
    // Counted before its thread starts, so the worker's own decrement can never come first; undone
    // if the start fails.
    state.workers_running.fetch_add(1);
    started = threads.start([&state] {
      // Its destructor also runs when content_worker throws, so workers_running still reaches
      // zero.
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
    // Tells the workers already started to end, since the driver does not wait for them.
    state.stop.store(true);
  }
  state.announce([&state] { state.done_flag.store(true); });
  threads.join();
  if (!threads.failure().empty()) throw std::runtime_error(threads.failure());

  // Workers add hits in any order; sorting the pairs puts them in position order.
  std::sort(state.found.begin(), state.found.end());
  Outcome outcome;
  outcome.hits.reserve(state.found.size());
  for (const auto& [position, ref] : state.found) outcome.hits.push_back(ref);
  outcome.scanned = state.scanned.load();
  outcome.skipped = state.skipped.load();
  outcome.skipped_cloud = state.skipped_cloud.load();
  return outcome;
}

}  // namespace content
