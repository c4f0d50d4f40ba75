// restore_bench RUNS DIR...: the start-up restore of the locations DIR... from their cache files.
//
// Each DIR is scanned once and cached with its current history position, as the application
// leaves it at exit. Then, RUNS times, a fresh application state restores them all, as at
// start-up, and the bench prints when the caches were loaded, when every "index-restored" was
// sent (ready) and when every live monitor had replayed what changed since the save (nothing,
// here) - the median of each - and the processor time the process spent until then (all threads:
// a figure that other work on the machine disturbs less than the wall-clock times). The goal: ready, replay included, under 1.5 s for five locations
// of 1,000,000 entries in all (bench/scan/restore_run.sh makes those trees).
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "features/scan/restore.h"
#include "app/state/index_set.h"
#include "base/stderr_log.h"
#include "core/persist/persist.h"
#include "core/walk/scan_path.h"
#include "live/event_ids.h"
#include "live/uuid_hash.h"
#include "timing.h"

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::seconds;

// User and system time of every thread of the process so far.
double cpu_seconds() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  const auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

// Counts what a restore reports, by kind, and lets the bench wait for a count.
class Reports final : public state::EventSink {
 public:
  enum Kind { kRestored, kStarted, kCaughtUp, kSaved, kEnded, kKinds };

  Reports() {
    stderr_log::set_sink([this](std::string_view line) {
      if (line.find("] replay caught up") != std::string_view::npos) count(kCaughtUp);
      else if (line.ends_with("] index cached to disk")) count(kSaved);
      else if (line.ends_with("] live monitoring ended")) count(kEnded);
      else if (line.ends_with("] live monitoring started (inotify)")) count(kStarted);
      else if (line.find("restored from cache") == std::string_view::npos)
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    });
  }
  void emit(std::string_view event, std::string) override {
    if (event == "index-restored") count(kRestored);
  }
  // Waits until `kind` has reached `n` and gives the moment it did.
  Clock::time_point wait_for(Kind kind, size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return counts_[kind] >= n; });
    return reached_[kind];
  }

 private:
  void count(Kind kind) {
    std::lock_guard lock(mutex_);
    ++counts_[kind];
    reached_[kind] = Clock::now();
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t counts_[kKinds] = {};
  Clock::time_point reached_[kKinds];
};

// Scans and caches each location; gives the entries in all.
uint64_t cache_locations(const std::vector<std::string>& roots) {
  uint64_t entries = 0;
  for (const std::string& root : roots) {
    mft::ScanProgress progress;
    auto scanned = mft::scan_path(root, progress);
    auto* index = std::get_if<mft::VolumeIndex>(&scanned);
    if (!index) {
      std::fprintf(stderr, "%s: %s\n", root.c_str(), std::get<mft::ScanError>(scanned).message.c_str());
      std::exit(1);
    }
    if (const auto identity = monitor_mac::uuid_hash(root)) {
      index->journal = std::pair<uint64_t, uint64_t>{*identity, live::current_event_id()};
      index->position = index->journal->second;
    } else {
      std::fprintf(stderr, "%s has no history identity: no replay to time\n", root.c_str());
    }
    entries += index->files + index->dirs;
    if (!persist::save(*index).ok()) std::exit(1);
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS DIR...\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<std::string> roots;
  for (int i = 2; i < argc; ++i) roots.push_back(std::filesystem::absolute(argv[i]).lexically_normal().string());
  char data_home[] = "/tmp/seekwell-bench-data-XXXXXX";
  if (!::mkdtemp(data_home)) return 1;
  ::setenv("XDG_DATA_HOME", data_home, 1);

  Reports reports;
  const uint64_t entries = cache_locations(roots);
  std::vector<double> loaded, ready, watching, replayed, cpu;
  for (int run = 1; run <= runs; ++run) {
    state::AppState& state = state::AppState::create();  // one per start, as a new process has
    const state::App app{state, reports};
    const auto start = Clock::now();
    const double cpu_at_start = cpu_seconds();
    std::vector<mft::VolumeIndex> caches = persist::load_all();
    loaded.push_back(seconds(Clock::now() - start));
    scan::restore_indexes(app, std::move(caches));
    ready.push_back(seconds(reports.wait_for(Reports::kRestored, run * roots.size()) - start));
    watching.push_back(seconds(reports.wait_for(Reports::kStarted, run * roots.size()) - start));
    replayed.push_back(seconds(reports.wait_for(Reports::kCaughtUp, run * roots.size()) - start));
    cpu.push_back(cpu_seconds() - cpu_at_start);
    // The next start begins from a quiet machine: saves written, monitors gone.
    reports.wait_for(Reports::kSaved, run * roots.size());
    for (uint32_t vol = 1; vol <= roots.size(); ++vol) state::stop_monitor(state, vol);
    reports.wait_for(Reports::kEnded, run * roots.size());
  }
  std::printf("%zu locations, %llu entries in all, %d runs (medians)\n", roots.size(),
              static_cast<unsigned long long>(entries), runs);
  std::printf("caches loaded      %7.3f s\n", median(loaded));
  std::printf("ready              %7.3f s  (every index-restored sent)\n", median(ready));
  std::printf("streams started    %7.3f s  (every watch placed, changed folders found)\n", median(watching));
  std::printf("replay caught up   %7.3f s  (goal: at most 1.5 s)\n", median(replayed));
  std::printf("processor time     %7.3f s  (all threads, until the replay caught up)\n", median(cpu));
  std::filesystem::remove_all(data_home);
  return 0;
}
