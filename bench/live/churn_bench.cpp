// Live updates under a burst of random changes, and the replay after a restart.
//
// A tree as large as /usr/share (its folders and files counted at the start; 4,759 and 63,875
// when it cannot be read) is made in a fresh folder under $TMPDIR (or /tmp) and removed at the
// end. The index of it is kept current as the monitor keeps it (each batch of the stream through
// the directory diffing, latency 1 s) while 8,000 random changes (live/churn.h) run in one burst
// with no pause; once the stream has delivered everything, the rows on which the index differs
// from a walk of the disk are counted (goal 0). After a quiet spell longer than the replay's
// margin (event_ids.h) and changes that move the position there, as a running program's index
// would have it, the stream stops, 2,000 more changes are made, the index goes through its cache
// file (in the bench's own folder, never the user's) and a new stream replays from the stored
// position: the replay's time (start to HistoryDone with all delivered) is printed beside a
// rescan of the same tree, its peer, with the rows wrong after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "core/persist/persist.h"
#include "core/walk/scan_path.h"
#include "live/event_ids.h"
#include "live/handle_event.h"
#include "live/inotify_stream.h"
#include "live/churn.h"
#include "live/row_differences.h"
#include "scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBurst = 8000, kWhileStopped = 2000;
constexpr uint32_t kSeed = 20261217;


struct Size {
  size_t folders = 4759, files = 63875;
};

Size size_of(const std::string& root) {
  Size counted{0, 0};
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      ++counted.folders;
    else
      ++counted.files;
  }
  return counted.files > 0 ? counted : Size{};
}

std::optional<mft::VolumeIndex> scan(const std::string& root) {
  mft::ScanProgress progress;
  auto scanned = mft::scan_path(root, progress);
  if (!std::holds_alternative<mft::VolumeIndex>(scanned)) return std::nullopt;
  return std::get<mft::VolumeIndex>(std::move(scanned));
}

// An index kept current by a stream on the bench's thread, as a monitor thread keeps its own.
struct Follower {
  mft::VolumeIndex index;
  monitor_mac::DiffState state = monitor_mac::build_diff_state(index);
  live::RunLoop loop;
  std::unique_ptr<live::InotifyStream> stream;
  uint64_t position = 0;
  bool history_done = false;
  int rescans = 0;
  size_t folders_reported = 0;
  uint64_t changes = 0;

  void apply(const std::vector<live::Event>& batch) {
    monitor_mac::begin_batch(state);
    monitor_mac::PendingDirs pending;
    auto sink = [](std::string) {};
    for (const live::Event* event : monitor_mac::apply_order(batch)) {
      const live::Event& e = *event;
      if (e.id != 0) position = std::max(position, e.id);
      if (e.flags & live::kHistoryDone) history_done = true;
      if (e.flags & (live::kHistoryDone | live::kRootChanged)) continue;
      const monitor_mac::EventOutcome out = monitor_mac::handle_event(index, state, e.path, e.flags, pending, sink);
      rescans += out.rescan;
      changes += out.changes;
      ++folders_reported;
    }
    changes += monitor_mac::diff_pending(index, state, pending, sink);
  }

  bool start(const std::string& root, uint64_t since, live::EventClock& ids) {
    stream = std::make_unique<live::InotifyStream>(
        root, since, 1.0, [this](const std::vector<live::Event>& b) { apply(b); }, ids);
    return stream->start(loop);
  }

  // Runs the loop until `done` holds and the stream has delivered all the kernel reported.
  void settle(const std::function<bool()>& done) {
    while (!(done() && stream->idle())) loop.run_for(std::chrono::milliseconds(20));
  }
};

}  // namespace

int main() {
  const ScratchFolder scratch("seekwell-churn-bench");
  if (!scratch.made()) return 1;
  ::setenv("XDG_DATA_HOME", (scratch.path + "/data").c_str(), 1);  // the cache file stays in here
  const std::string root = scratch.path + "/tree";
  if (::mkdir(root.c_str(), 0755) != 0) return 1;
  const Size size = size_of("/usr/share");
  live_testing::Churn churn(root, kSeed);
  churn.make_tree(size.folders, size.files);
  live::EventClock ids(scratch.path + "/events.hwm");

  Follower live;
  std::optional<mft::VolumeIndex> first = scan(root);
  if (!first) return 1;
  live.index = std::move(*first);
  live.state = monitor_mac::build_diff_state(live.index);
  if (!live.start(root, live::kSinceNow, ids)) return 1;
  std::atomic<bool> done{false};
  const Clock::time_point bursting = Clock::now();
  Clock::time_point burst_end;
  std::thread changes([&] {
    churn.run(kBurst);
    burst_end = Clock::now();
    done = true;
  });
  live.settle([&] { return done.load(); });
  changes.join();
  const double burst_s = std::chrono::duration<double>(burst_end - bursting).count();
  const double behind_s = seconds_since(burst_end);
  std::optional<mft::VolumeIndex> disk = scan(root);
  if (!disk) return 1;
  const live_testing::RowDifferences live_wrong = live_testing::row_differences(live.index, *disk);

  // Quiet, then changes that move the position past the margin after the burst: an id counts from
  // when the kernel's queue was last seen empty, so the second one's is taken after the spell.
  std::this_thread::sleep_for(std::chrono::microseconds(live::EventClock::kMargin + 1'000'000));
  for (const char* marker : {"/marker", "/marker2"}) {
    ::close(::open((root + marker).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const uint64_t before = live.position;
    live.settle([&] { return live.position != before; });
  }

  // Stopped: changes that no stream sees, then the cache file and a replay from its position.
  live.stream.reset();
  churn.run(kWhileStopped);
  live.index.position = live.position;
  live.index.journal = std::pair<uint64_t, uint64_t>{1, live.position};
  if (!persist::save(live.index).ok()) return 1;
  std::vector<mft::VolumeIndex> loaded = persist::load_all();
  if (loaded.size() != 1) return 1;
  Follower restarted;
  restarted.index = std::move(loaded.front());
  const Clock::time_point replaying = Clock::now();
  restarted.state = monitor_mac::build_diff_state(restarted.index);
  if (!restarted.start(root, restarted.index.position, ids)) return 1;
  const double placed_s = seconds_since(replaying);
  restarted.settle([&] { return restarted.history_done; });
  const double replay_s = seconds_since(replaying);
  restarted.stream.reset();

  const Clock::time_point rescanning = Clock::now();
  disk = scan(root);
  const double rescan_s = seconds_since(rescanning);
  if (!disk) return 1;
  const live_testing::RowDifferences replay_wrong = live_testing::row_differences(restarted.index, *disk);

  std::printf("tree                       %zu folders, %zu files (the size of /usr/share)\n", churn.folders(),
              churn.files());
  std::printf("burst                      %zu changes with no pause in %.3f s, all applied %.3f s after the last\n",
              kBurst, burst_s, behind_s);
  std::printf("rows wrong, live           %zu (goal 0; %zu only in the index, %zu only on disk, %zu changed)\n",
              live_wrong.count(), live_wrong.only_live.size(), live_wrong.only_disk.size(),
              live_wrong.changed.size());
  std::printf("replay after a restart     %.3f s after %zu changes while stopped; a rescan of the tree %.3f s "
              "(%.2fx the rescan)\n",
              replay_s, kWhileStopped, rescan_s, replay_s / rescan_s);
  std::printf("  of which placing watches %.3f s; the rest diffs the %zu folders reported (%llu rows changed, "
              "moved folders added whole)\n",
              placed_s, restarted.folders_reported, (unsigned long long)restarted.changes);
  std::printf("rows wrong, after restart  %zu (goal 0; %zu only in the index, %zu only on disk, %zu changed)\n",
              replay_wrong.count(), replay_wrong.only_live.size(), replay_wrong.only_disk.size(),
              replay_wrong.changed.size());
  std::printf("rescans requested          %d live, %d in the replay\n", live.rescans, restarted.rescans);
  if (live_wrong.count() + replay_wrong.count() > 0)
    std::printf("%s%s", live_wrong.sample().c_str(), replay_wrong.sample().c_str());
  return 0;
}
