// The cost of reading folders without a watch again, per 1,000 such folders.
//
// A tree of 8,192 folders of 8 files each is made in a fresh folder under $TMPDIR (or /tmp) and
// removed at the end; every folder below its root is refused a watch, as the user's watch limit
// refuses it. The index of the tree is kept current as the monitor keeps it (each batch through
// the directory diffing). Each revisit (the stream's, on a clock the bench moves) reads
// InotifyStream::kRevisitBudget folders again, and the bench runs the rounds that take every
// folder twice. Printed per 1,000 folders: the processor time and wall time of a round, from the
// clock's tick to every note applied, beside a plain walk of the same tree (the anchor), with the
// ratio; and the share of one processor that a round every kRevisitInterval costs while the
// limit holds.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "core/walk/scan_path.h"
#include "live/event_ids.h"
#include "live/handle_event.h"
#include "live/inotify_stream.h"
#include "live/manual_revisits.h"
#include "scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFolders = 8192, kFilesPerFolder = 8;

double cpu_seconds() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

struct Cost {
  double cpu = 0, wall = 0;
};

template <typename F>
Cost measure(F&& work) {
  const double cpu = cpu_seconds();
  const Clock::time_point start = Clock::now();
  work();
  return {cpu_seconds() - cpu, std::chrono::duration<double>(Clock::now() - start).count()};
}

constexpr size_t kTreeFolders = kFolders + kFolders / 64;

void print(const char* what, Cost cost, size_t folders, Cost anchor) {
  const double per = 1000.0 / double(folders);
  std::printf("%-26s cpu %7.1f ms  wall %7.1f ms per 1,000 folders  (%.2fx the walk's cpu)\n", what,
              cost.cpu * per * 1e3, cost.wall * per * 1e3, cost.cpu / double(folders) / (anchor.cpu / kTreeFolders));
}

}  // namespace

int main() {
  const ScratchFolder scratch("seekwell-revisit-bench");
  if (!scratch.made()) return 1;
  const std::string root = scratch.path + "/tree";
  for (size_t d = 0; d < kFolders; ++d) {
    const std::string folder = root + "/" + std::to_string(d / 64) + "/" + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (size_t f = 0; f < kFilesPerFolder; ++f) std::fclose(std::fopen((folder + "/f" + std::to_string(f)).c_str(), "w"));
  }

  mft::ScanProgress progress;
  std::variant<mft::VolumeIndex, mft::ScanError> walked;
  const Cost walk = measure([&] { walked = mft::scan_path(root, progress); });
  if (!std::holds_alternative<mft::VolumeIndex>(walked)) return 1;
  mft::VolumeIndex index = std::get<mft::VolumeIndex>(std::move(walked));
  monitor_mac::DiffState state = monitor_mac::build_diff_state(index);

  live::EventClock ids(scratch.path + "/events.hwm");
  live_testing::ManualRevisits revisits;
  const std::string real_root = std::filesystem::canonical(root).string();
  const live::InotifyWatcher::AddWatch refuse_below_root = [&](int inotify_fd, int folder_fd, uint32_t mask) {
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder_fd), ec);
    if (path.string().starts_with(real_root + "/")) {
      errno = ENOSPC;
      return -1;
    }
    return live::InotifyWatcher::add_watch_by_fd(inotify_fd, folder_fd, mask);
  };
  size_t diffed = 0;
  live::RunLoop loop;
  live::InotifyStream stream(
      root, live::kSinceNow, 0.0,
      [&](const std::vector<live::Event>& batch) {
        monitor_mac::begin_batch(state);
        monitor_mac::PendingDirs pending;
        auto sink = [](std::string) {};
        for (const live::Event* e : monitor_mac::apply_order(batch)) {
          monitor_mac::handle_event(index, state, e->path, e->flags, pending, sink);
          ++diffed;
        }
        monitor_mac::diff_pending(index, state, pending, sink);
      },
      ids, refuse_below_root, live::system_mount_source(), revisits.clock());
  if (!stream.start(loop)) return 1;
  const size_t unwatched = stream.following().folders;
  std::printf("tree: %zu folders, %zu files; %zu without a watch; a round reads %zu\n", kTreeFolders,
              kFolders * kFilesPerFolder, unwatched, live::InotifyStream::kRevisitBudget);
  print("walk of the tree (anchor)", walk, kTreeFolders, walk);

  const auto round = [&] {
    return measure([&] {
      revisits.advance(live::InotifyStream::kRevisitInterval);
      while (!(revisits.armed() && stream.idle())) loop.run_for(std::chrono::milliseconds(1));
    });
  };
  const size_t rounds = 2 * ((unwatched + live::InotifyStream::kRevisitBudget - 1) / live::InotifyStream::kRevisitBudget);
  Cost all;
  for (size_t r = 0; r < rounds; ++r) {
    const Cost c = round();
    all.cpu += c.cpu, all.wall += c.wall;
  }
  print("a revisit round", all, rounds * live::InotifyStream::kRevisitBudget, walk);
  std::printf("one round every %lld s: %.2f%% of one processor (%zu folder notes applied)\n",
              static_cast<long long>(live::InotifyStream::kRevisitInterval.count()),
              100.0 * all.cpu / double(rounds) / double(live::InotifyStream::kRevisitInterval.count()), diffed);
  return 0;
}
