// Four large workloads at once on an indexed, followed location with no page open: the rows the
// index gets wrong against the disk, and the time until it is right again beside a rescan.
//
// In a fresh folder under $TMPDIR (or /tmp), removed at the end, a source tree of kFolders
// folders of kFiles files each is made, with a tarball of it and a git repository holding it on
// one branch and another tree on a second. The location is scanned and followed as the scan
// command does it (real inotify streams, the back end's own re-read of a lost stream), with no
// page: nothing asks for a rescan. Then `tar -x` of the tarball, `rsync -a --delete` of the
// source over a folder holding other files, `cp -a` of the source and `git checkout` of the
// other branch run at once. From the moment the last one ends, the index is compared with a walk
// of the disk every 20 ms (paths, kinds, sizes and times: the rows `find` would list differently
// or with other sizes and times) until they agree; printed: the rows wrong when the workloads
// end, whether the stream was lost and the location read again, the time until no row is wrong
// (goal: 0 rows once the re-read ends) beside a plain rescan of the final tree (goal <= 1.3x).
// A fast machine reads the kernel's queue quickly enough that it is not lost: with the argument
// "lost", the stream's first batch after the workloads end (one more file is made then) is
// replaced by what a lost queue delivers (MustScanSubDirs on the root), so the back end's
// re-read is what is timed, from the lost stream to the fresh index in place.
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/events.h"
#include "app/state/index_set.h"
#include "base/stderr_log.h"
#include "core/walk/scan_path.h"
#include "features/scan/scan_command.h"
#include "live/inotify_stream.h"
#include "live/row_differences.h"
#include "scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFolders = 800, kFiles = 30;


class NoPage final : public state::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

void make_tree(const std::string& root, const std::string& tag) {
  for (size_t d = 0; d < kFolders; ++d) {
    const std::string folder = root + "/" + tag + std::to_string(d / 20) + "/" + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (size_t f = 0; f < kFiles; ++f) std::ofstream(folder + "/" + tag + std::to_string(f)) << tag << d << '/' << f;
  }
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::variant<mft::VolumeIndex, mft::ScanError> walk(const std::string& root) {
  mft::ScanProgress progress;
  return mft::scan_path(root, progress);
}

// The rows on which the installed index differs from a walk of the disk now.
size_t rows_wrong(state::AppState& state, const std::string& root) {
  auto disk = walk(root);
  if (!std::holds_alternative<mft::VolumeIndex>(disk)) return SIZE_MAX;
  auto indexes = state.indexes.lock();
  if (indexes->empty()) return SIZE_MAX;
  return live_testing::row_differences(indexes->begin()->second, std::get<mft::VolumeIndex>(disk)).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool lose = argc > 1 && std::string(argv[1]) == "lost";
  const ScratchFolder scratch("seekwell-lost-queue-bench");
  if (!scratch.made()) return 1;
  ::setenv("XDG_DATA_HOME", (scratch.path + "/data").c_str(), 1);  // the cache files stay in here
  const std::string source = scratch.path + "/source", root = scratch.path + "/location";
  make_tree(source, "s");
  make_tree(root + "/rsync", "r");  // rsync --delete takes these away
  make_tree(root + "/repo", "a");
  if (!run("tar -cf '" + scratch.path + "/source.tar' -C '" + source + "' . && mkdir '" + root + "/tar'") ||
      !run("cd '" + root + "/repo' && git init -q -b a . && git add -A && git -c user.name=b -c user.email=b@b commit -qm a"
           " && git checkout -q -b b && git rm -rqf . && cp -a '" + source + "/.' . && git add -A"
           " && git -c user.name=b -c user.email=b@b commit -qm b && git checkout -q a")) {
    std::fprintf(stderr, "could not prepare the workloads\n");
    return 1;
  }

  std::mutex lines_mutex;
  std::vector<std::pair<std::string, Clock::time_point>> lines;
  stderr_log::set_sink([&](std::string_view line) {
    std::lock_guard lock(lines_mutex);
    lines.emplace_back(line, Clock::now());
  });
  const auto said = [&](const std::string& text) {
    std::lock_guard lock(lines_mutex);
    size_t n = 0;
    for (const auto& [l, at] : lines) n += l.find(text) != std::string::npos;
    return n;
  };
  const auto said_at = [&](const std::string& text) {
    std::lock_guard lock(lines_mutex);
    for (const auto& [l, at] : lines)
      if (l.find(text) != std::string::npos) return at;
    return Clock::time_point{};
  };

  state::AppState& state = state::AppState::create();
  NoPage no_page;
  const state::App app{state, no_page};
  std::atomic<bool> losing = false;
  scan::JournalSource journal;
  journal.streams = [&](const std::string& at, uint64_t since, double latency, live::BatchCallback deliver) {
    return live::create_inotify_stream(at, since, latency, [&, at, deliver](const std::vector<live::Event>& batch) {
      if (losing.exchange(false)) return deliver({{at, live::kMustScanSubDirs, 0}});
      deliver(batch);
    });
  };
  const reply::Answer scanned = scan::scan_path(app, root, scan::walk_here, journal);
  if (!scanned.ok) {
    std::fprintf(stderr, "scan failed: %s\n", scanned.text.c_str());
    return 1;
  }
  while (said("replay caught up") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  const Clock::time_point started = Clock::now();
  const bool worked = run("tar -xf '" + scratch.path + "/source.tar' -C '" + root + "/tar' & "
                          "rsync -a --delete '" + source + "/' '" + root + "/rsync/' & "
                          "cp -a '" + source + "' '" + root + "/cp' & "
                          "git -C '" + root + "/repo' checkout -q b & wait");
  const Clock::time_point ended = Clock::now();
  if (lose) {  // the next batch is lost: one more change makes sure there is one
    losing = true;
    std::ofstream(root + "/after-the-workloads") << "x";
  }
  const double workload_s = std::chrono::duration<double>(ended - started).count();
  const size_t wrong_at_end = rows_wrong(state, root);
  size_t wrong = wrong_at_end;
  double right_after = -1;
  for (const Clock::time_point give_up = ended + std::chrono::seconds(120); Clock::now() < give_up;) {
    const bool settled = state.scans.lock()->empty();
    if (settled && (wrong = rows_wrong(state, root)) == 0) {
      right_after = seconds_since(ended);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  const Clock::time_point rescan_started = Clock::now();
  const auto rescan = walk(root);
  const double rescan_s = seconds_since(rescan_started);
  const size_t entries = std::holds_alternative<mft::VolumeIndex>(rescan)
                             ? std::get<mft::VolumeIndex>(rescan).files + std::get<mft::VolumeIndex>(rescan).dirs
                             : 0;
  std::printf("workloads (tar -x, rsync -a --delete, cp -a, git checkout) at once: %.2f s%s\n", workload_s,
              worked ? "" : " (one failed)");
  std::printf("tree after them: %zu entries; stream lost and read again: %zu time(s)\n", entries,
              said("reading the location again"));
  std::printf("rows wrong when the workloads ended: %zu\n", wrong_at_end);
  if (said("] read again") > 0) {
    const double reread_s = std::chrono::duration<double>(said_at("] read again") - said_at("reading the location again")).count();
    std::printf("the re-read, from the lost stream to the fresh index in place: %.3f s; a plain rescan: %.3f s (%.2fx)\n",
                reread_s, rescan_s, reread_s / rescan_s);
  }
  if (right_after < 0)
    std::printf("rows wrong 120 s later: %zu (never right)\n", wrong);
  else
    std::printf("rows wrong once settled: 0, found %.2f s after the workloads ended (polled with a walk each time)\n",
                right_after);
  state::stop_all_monitors(state);
  while (said("live monitoring ended") < said("live monitoring started")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stderr_log::set_sink(nullptr);
  return 0;
}
