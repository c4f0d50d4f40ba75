// floor_walk DIR [THREADS]: the least a parallel walk with getdents64 + statx can do, as the
// physical floor the scan benchmark measures our walkers against.
//
// THREADS workers (default: the online processors) share one queue of folders. Each reads a
// folder with getdents64 into a 128 KiB buffer and calls statx on every entry with the walker's
// flags and fields, counts it, and queues the subfolders, opened later by name relative to the
// parent's descriptor, which stays open while they wait. The queue is breadth first, so the
// parents of the queued folders can outnumber the descriptors a process may hold: as in the
// program's walker, at most half the soft RLIMIT_NOFILE parents are held, and the subfolders of
// the others open by their path. Nothing is stored: no names, no rows, no index. It prints the
// number of entries and the summed allocated bytes of the files, and what it could not read (a
// folder it could not open, an entry it could not stat); it exits with 1 when it missed anything,
// since a floor that skipped part of the tree is no floor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// How many parents are held open, and the most that may be.
std::atomic<size_t> g_held{0};
size_t g_hold_limit = 0;

size_t hold_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  return size_t(limit.rlim_cur / 2);
}

// A parent held open for its queued subfolders; it counts against the limit while it lives.
struct Fd {
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    ::close(fd);
    g_held.fetch_sub(1, std::memory_order_relaxed);
  }
  int fd;
};

// The folder held for its subfolders, or null (they open by path) when the limit is reached.
std::shared_ptr<Fd> hold(int fd) {
  if (g_held.fetch_add(1, std::memory_order_relaxed) >= g_hold_limit) {
    g_held.fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  return std::make_shared<Fd>(fd);
}

struct Folder {
  std::string path;
  size_t name_at = 0;
  std::shared_ptr<Fd> parent;
};

std::mutex g_mutex;
std::condition_variable g_wake;
std::deque<Folder> g_queue;
size_t g_pending = 1;
std::atomic<uint64_t> g_entries{0}, g_bytes{0}, g_unopened{0}, g_unstatted{0};

bool pop(Folder& out) {
  std::unique_lock lock(g_mutex);
  g_wake.wait(lock, [] { return !g_queue.empty() || g_pending == 0; });
  if (g_queue.empty()) return false;
  out = std::move(g_queue.front());
  g_queue.pop_front();
  return true;
}

void done(std::vector<Folder>& subfolders) {
  std::lock_guard lock(g_mutex);
  g_pending += subfolders.size();
  for (Folder& f : subfolders) g_queue.push_back(std::move(f));
  subfolders.clear();
  --g_pending;
  g_wake.notify_all();
}

int open_folder(const Folder& f) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  if (f.parent) return ::openat(f.parent->fd, f.path.c_str() + f.name_at, kFlags);
  return ::open(f.path.c_str(), kFlags);
}

void worker() {
  std::vector<char> buffer(128 * 1024);
  std::vector<Folder> subfolders;
  uint64_t entries = 0, bytes = 0, unopened = 0, unstatted = 0;
  for (Folder f; pop(f);) {
    const int fd = open_folder(f);
    f.parent.reset();
    std::shared_ptr<Fd> self;
    bool tried_hold = false;
    if (fd < 0) ++unopened;
    if (fd >= 0) {
      for (long got; (got = ::getdents64(fd, buffer.data(), buffer.size())) > 0;) {
        for (long at = 0; at < got;) {
          const auto* d = reinterpret_cast<const dirent64*>(buffer.data() + at);
          at += d->d_reclen;
          const char* name = d->d_name;
          if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
          struct statx sx;
          if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT,
                      STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_MTIME, &sx) != 0) {
            ++unstatted;
            continue;
          }
          ++entries;
          if (!S_ISDIR(sx.stx_mode)) {
            bytes += sx.stx_blocks * 512;
            continue;
          }
          if (!tried_hold) {
            self = hold(fd);
            tried_hold = true;
          }
          Folder sub{f.path + "/", 0, self};
          sub.name_at = self ? sub.path.size() : 0;
          sub.path += name;
          subfolders.push_back(std::move(sub));
        }
      }
      if (!self) ::close(fd);
      self.reset();
    }
    done(subfolders);
  }
  g_entries += entries;
  g_bytes += bytes;
  g_unopened += unopened;
  g_unstatted += unstatted;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [THREADS]\n", argv[0]);
    return 2;
  }
  const unsigned threads = argc > 2 ? unsigned(std::atoi(argv[2])) : std::thread::hardware_concurrency();
  g_hold_limit = hold_limit();
  g_queue.push_back({argv[1], 0, nullptr});
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < std::max(1u, threads); ++i) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  std::printf("%llu entries, %llu bytes\n", static_cast<unsigned long long>(g_entries.load()),
              static_cast<unsigned long long>(g_bytes.load()));
  if (g_unopened == 0 && g_unstatted == 0) return 0;
  std::fprintf(stderr, "missed: %llu folders not opened, %llu entries not statted\n",
               static_cast<unsigned long long>(g_unopened.load()), static_cast<unsigned long long>(g_unstatted.load()));
  return 1;
}
