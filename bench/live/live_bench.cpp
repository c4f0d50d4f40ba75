// Live updates on a watched tree of 100,000 folders: the time to place the watches (beside a
// plain walk of the same tree, its peer), the memory of the map of watches, and how soon a burst
// of 10,000 new files is all in the index.
//
// The tree is made in a fresh folder under $TMPDIR (or /tmp) and removed at the end, also when a
// step fails; the stream's ids come from a record in that folder, never the user's own. The index
// is kept current exactly as the monitor does it: each batch of the stream goes through the
// directory diffing, with the monitor's latency of 1 s. Figures are printed beside their targets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "core/walk/scan_path.h"
#include "live/event_ids.h"
#include "live/folder_access.h"
#include "live/handle_event.h"
#include "live/inotify_stream.h"
#include "scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTop = 100, kPerTop = 1000;  // 100,000 folders
constexpr int kBurstFolders = 100, kPerFolder = 100;  // 10,000 files


long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string key; status >> key;) {
    long value;
    if (key == "VmRSS:" && status >> value) return value;
  }
  return 0;
}

// Opens and lists every folder below `root`, as placing the watches does, without watching:
// the peer that the placement is measured against. Returns the folders seen.
size_t plain_walk(const std::string& root) {
  size_t folders = 0;
  std::vector<std::string> stack{root};
  std::vector<live::RawEntry> entries;
  while (!stack.empty()) {
    const std::string dir = std::move(stack.back());
    stack.pop_back();
    const live::UniqueFd fd(::open(dir.c_str(), live::kFolderOpenFlags));
    if (!fd.valid()) continue;
    ++folders;
    entries.clear();
    live::read_entries(fd.get(), entries);
    for (const live::RawEntry& e : entries)
      if (e.type == DT_DIR) stack.push_back(dir + "/" + e.name);
  }
  return folders;
}

void make_folders(const std::string& root) {
  for (int t = 0; t < kTop; ++t) {
    const std::string top = root + "/t" + std::to_string(t);
    ::mkdir(top.c_str(), 0755);
    for (int i = 0; i < kPerTop; ++i) ::mkdir((top + "/f" + std::to_string(i)).c_str(), 0755);
  }
}

void burst(const std::string& root) {
  for (int t = 0; t < kBurstFolders; ++t)
    for (int i = 0; i < kPerFolder; ++i) {
      const std::string path = root + "/t" + std::to_string(t) + "/f0/new" + std::to_string(i);
      ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
}

}  // namespace

int main() {
  const ScratchFolder scratch("seekwell-live-bench");
  if (!scratch.made()) return 1;
  const std::string root = scratch.path + "/tree";
  if (::mkdir(root.c_str(), 0755) != 0) return 1;
  make_folders(root);
  live::EventClock ids(scratch.path + "/events.hwm");

  mft::ScanProgress progress;
  auto scanned = mft::scan_path(root, progress);
  if (!std::holds_alternative<mft::VolumeIndex>(scanned)) return 1;
  mft::VolumeIndex index = std::get<mft::VolumeIndex>(std::move(scanned));
  monitor_mac::DiffState state = monitor_mac::build_diff_state(index);
  const uint64_t files_before = index.files;

  const Clock::time_point walking = Clock::now();
  const size_t walked = plain_walk(root);
  const double walk_s = seconds_since(walking);

  // The stream runs on a thread of its own, as a monitor's does, while this thread makes files.
  live::RunLoop loop;
  std::atomic<uint64_t> files{files_before};
  std::atomic<int> rescans{0};
  auto apply = [&](const std::vector<live::Event>& batch) {
    monitor_mac::begin_batch(state);
    monitor_mac::PendingDirs pending;
    auto sink = [](std::string) {};
    for (const live::Event& e : batch)
      rescans += monitor_mac::handle_event(index, state, e.path, e.flags, pending, sink).rescan;
    monitor_mac::diff_pending(index, state, pending, sink);
    files = index.files;
  };
  const long rss_before = resident_kib();
  live::InotifyStream stream(root, live::kSinceNow, 1.0, apply, ids);
  std::atomic<double> place_s{-1};
  std::thread monitor([&] {
    const Clock::time_point placing = Clock::now();
    const bool started = stream.start(loop);
    place_s = started ? seconds_since(placing) : 0;
    if (started) loop.run();
  });
  while (place_s < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const long rss_after = resident_kib();

  burst(root);
  const Clock::time_point last_created = Clock::now();
  while (files < files_before + kBurstFolders * kPerFolder && seconds_since(last_created) < 60)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double applied_s = seconds_since(last_created);
  loop.stop();
  monitor.join();

  std::printf("folders watched            %zu (a plain walk saw %zu)\n", stream.watch_count(), walked);
  std::printf("plain walk                 %.3f s\n", walk_s);
  std::printf("watches placed             %.3f s   (%.2fx the plain walk; target < 2 s: %.2fx of it)\n",
              place_s.load(), place_s / walk_s, place_s / 2.0);
  std::printf("watch map                  %.1f MiB (%.0f bytes a folder); resident memory grew %.1f MiB\n",
              stream.watch_map_bytes() / 1048576.0, double(stream.watch_map_bytes()) / double(stream.watch_count()),
              (rss_after - rss_before) / 1024.0);
  std::printf("10,000 new files indexed   %.3f s after the last one (target < 2 s: %.2fx of it); %llu of 10000\n",
              applied_s, applied_s / 2.0, (unsigned long long)(files - files_before));
  std::printf("rescans requested          %d\n", rescans.load());
  return 0;
}
