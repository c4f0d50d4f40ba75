// scan_command_bench DIR [RUNS]: the whole `scan_path` command against the walk it is built on,
// on the same tree with a warm cache, in one run.
//
// Three contenders, run in turn RUNS times (default 5), the median of each printed:
//  - walk: the bulk walk alone (the rows gathered, as walk_only measures it);
//  - scan: mft::scan_path, the walk and the finishing pass;
//  - reply: scan::scan_path with the walk on a thread of its own (as on the runtime's blocking
//    pool) and the install, until the command answers;
//  - command: the same until its background cache save has written the file.
// The command is the rescan of an installed location, as after the first run; no live monitor is
// started (no history identity), so that only the command's own work is timed. The ratio
// command / walk is what the command adds to the walk; the goal is at most 1.25.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "features/scan/scan_command.h"
#include "base/stderr_log.h"
#include "core/walk/bulk_reader.h"
#include "core/walk/entry_values.h"
#include "core/walk/listing_reader.h"
#include "core/walk/scan_driver.h"
#include "core/walk/scan_path.h"
#include "timing.h"

namespace {

using bench_timing::Clock;
using bench_timing::median;
using bench_timing::seconds;

class NoEvents final : public state::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

// Counts "index cached to disk" lines, so that a run can wait for its save.
class SaveLines {
 public:
  SaveLines() {
    stderr_log::set_sink([this](std::string_view line) {
      if (!line.ends_with("] index cached to disk")) return;
      std::lock_guard lock(mutex_);
      ++saved_;
      changed_.notify_all();
    });
  }
  void wait_for(size_t saves) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return saved_ >= saves; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t saved_ = 0;
};

double time_walk(const std::string& root) {
  struct stat st;
  ::stat(root.c_str(), &st);
  const walk_portable::ListingReader listing;
  const walk_mac::BulkReader bulk(listing);
  mft::ScanProgress progress;
  const auto start = Clock::now();
  const walk::WalkedRows walked =
      walk::walk_rows(root, walk::device_id(major(st.st_dev), minor(st.st_dev)), progress, bulk);
  const double s = seconds(Clock::now() - start);
  if (walked.rows.size() == 0) std::fprintf(stderr, "no rows walked\n");
  return s;
}

double time_scan(const std::string& root) {
  mft::ScanProgress progress;
  const auto start = Clock::now();
  auto result = mft::scan_path(root, progress);
  return seconds(Clock::now() - start);
}

struct CommandTimes {
  double reply;  // until the command answered
  double saved;  // until its cache file was written
};

CommandTimes time_command(const state::App& app, const std::string& root, SaveLines& saves, size_t& saved) {
  const scan::WalkRunner on_own_thread = [](std::string r, std::shared_ptr<mft::ScanProgress> progress) {
    return std::async(std::launch::async, [r, progress] { return mft::scan_path(r, *progress); }).get();
  };
  scan::JournalSource no_history;
  no_history.identity = [](std::string_view) { return std::optional<uint64_t>(); };
  const auto start = Clock::now();
  const reply::Answer answer = scan::scan_path(app, root, on_own_thread, no_history);
  const double reply = seconds(Clock::now() - start);
  if (!answer.ok) std::fprintf(stderr, "scan_path: %s\n", answer.text.c_str());
  saves.wait_for(++saved);
  return {reply, seconds(Clock::now() - start)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string root = std::filesystem::absolute(argv[1]).lexically_normal().string();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char data_home[] = "/tmp/seekwell-bench-data-XXXXXX";
  if (!::mkdtemp(data_home)) return 1;
  ::setenv("XDG_DATA_HOME", data_home, 1);

  SaveLines saves;
  size_t saved = 0;
  NoEvents events;
  const state::App app{state::AppState::create(), events};
  time_command(app, root, saves, saved);  // warms the cache and installs the location

  std::vector<double> walk, scan, reply, command;
  for (int i = 0; i < runs; ++i) {
    walk.push_back(time_walk(root));
    scan.push_back(time_scan(root));
    const CommandTimes times = time_command(app, root, saves, saved);
    reply.push_back(times.reply);
    command.push_back(times.saved);
  }
  const double w = median(walk), s = median(scan), r = median(reply), c = median(command);
  std::printf("%-10s %10s %8s\n", "contender", "median s", "ratio");
  std::printf("%-10s %10.3f %8.2f\n", "walk", w, 1.0);
  std::printf("%-10s %10.3f %8.2f\n", "scan", s, s / w);
  std::printf("%-10s %10.3f %8.2f\n", "reply", r, r / w);
  std::printf("%-10s %10.3f %8.2f\n", "command", c, c / w);
  std::printf("command adds %.0f %% to the walk (goal: at most 25 %%), %.0f %% to mft::scan_path\n",
              (c / w - 1) * 100, (c / s - 1) * 100);
  std::filesystem::remove_all(data_home);
  return 0;
}
