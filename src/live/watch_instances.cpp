#include "live/watch_instances.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <unordered_map>
#include <utility>

#include "core/walk/scan_driver.h"
#include "live/event_ids.h"

namespace live {

namespace {

// The user's instance limit; the kernel's default where it cannot be read.
unsigned long instance_limit() {
  unsigned long limit = 128;
  std::ifstream("/proc/sys/fs/inotify/max_user_instances") >> limit;
  return limit;
}

// The instances beyond their first that the streams of the process may hold.
class ExtraBudget {
 public:
  bool take() {
    if (taken_.fetch_add(1) < limit_) return true;
    give_back(1);
    return false;
  }
  void give_back(unsigned n) { taken_.fetch_sub(n); }

 private:
  const unsigned limit_ = unsigned(instance_limit() / 32);
  std::atomic<unsigned> taken_{0};
};

ExtraBudget& extra_budget() {
  static ExtraBudget budget;
  return budget;
}

const struct inotify_event& event_at(const std::vector<char>& bytes, size_t at) {
  return *reinterpret_cast<const struct inotify_event*>(bytes.data() + at);
}

size_t size_of(const struct inotify_event& ev) { return sizeof(struct inotify_event) + ev.len; }

bool is_folder_move(const struct inotify_event& ev, uint32_t moved) {
  return (ev.mask & moved) && (ev.mask & IN_ISDIR) && ev.cookie != 0;
}

// Calls f(instance, offset, event) for every event of every queue read.
template <typename F>
void for_each_event(const std::vector<std::vector<char>>& queued, F&& f) {
  for (uint32_t i = 0; i < queued.size(); ++i)
    for (size_t at = 0; at < queued[i].size(); at += size_of(event_at(queued[i], at)))
      f(i, at, event_at(queued[i], at));
}

// Whether the read holds one half of a folder's rename without the other.
bool holds_half_a_rename(const std::vector<std::vector<char>>& queued) {
  std::unordered_map<uint32_t, int> halves;  // cookie -> departures less arrivals
  for_each_event(queued, [&](uint32_t, size_t, const struct inotify_event& ev) {
    if (is_folder_move(ev, IN_MOVED_FROM)) ++halves[ev.cookie];
    if (is_folder_move(ev, IN_MOVED_TO)) --halves[ev.cookie];
  });
  return std::any_of(halves.begin(), halves.end(), [](const auto& cookie) { return cookie.second != 0; });
}

// What one read of the queues holds, and how far its handling got in each.
class Read {
 public:
  Read(std::vector<std::vector<char>> queued, const WatchInstances::Handler& handle)
      : queued_(std::move(queued)), at_(queued_.size()), handling_(queued_.size()), handle_(handle) {
    for_each_event(queued_, [this](uint32_t i, size_t at, const struct inotify_event& ev) {
      if (is_folder_move(ev, IN_MOVED_FROM)) departures_[ev.cookie] = {i, at};
    });
  }

  void handle_all() {
    for (uint32_t i = 0; i < queued_.size(); ++i) handle_until(i, queued_[i].size());
  }

 private:
  // Hands on the events of `instance` that start before `until`. An arrival whose departure
  // another instance holds, not handled yet, has that instance's events handled first, up to and
  // including the departure. (An instance already being handled further up is not entered again:
  // its events before the departure may wait for this one's.)
  void handle_until(uint32_t instance, size_t until) {
    handling_[instance] = true;
    while (at_[instance] < until) {
      const struct inotify_event& ev = event_at(queued_[instance], at_[instance]);
      if (is_folder_move(ev, IN_MOVED_TO))
        if (const auto d = departures_.find(ev.cookie); d != departures_.end()) {
          const auto [other, at] = d->second;
          if (other != instance && !handling_[other] && at_[other] <= at) handle_until(other, at + 1);
        }
      at_[instance] += size_of(ev);
      handle_(instance, ev);
    }
    handling_[instance] = false;
  }

  const std::vector<std::vector<char>> queued_;
  std::vector<size_t> at_;
  std::vector<bool> handling_;
  const WatchInstances::Handler& handle_;
  std::unordered_map<uint32_t, std::pair<uint32_t, size_t>> departures_;  // cookie -> instance, offset
};

}  // namespace

unsigned WatchInstances::wanted() { return std::clamp(walk::worker_count(), 1u, kMost); }

ssize_t WatchInstances::system_read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

WatchInstances::WatchInstances(unsigned count, ReadQueue read) : read_(std::move(read)) {
  for (unsigned i = 0; i < std::max(count, 1u); ++i) {
    if (i > 0 && !extra_budget().take()) break;
    platform::UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) {
      if (i > 0) extra_budget().give_back(1);
      break;
    }
    fds_.push_back(std::move(fd));
  }
}

WatchInstances::~WatchInstances() {
  if (fds_.size() > 1) extra_budget().give_back(unsigned(fds_.size() - 1));
}

// Reads the queue of `fd` until it is empty, appending what it holds to `out`. The real time
// before the read that found it empty, or nullopt when a read failed otherwise.
std::optional<uint64_t> WatchInstances::read_queue(int fd, std::vector<char>& out) const {
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    const uint64_t before = realtime_us();
    const ssize_t n = read_(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return before;
    if (n <= 0) return std::nullopt;
    out.insert(out.end(), buffer, buffer + n);
  }
}

// Reads every queue to its end once, appending to what `queued` holds. The time before which
// every event queued has been read, or nullopt when a queue could not be read to its end.
std::optional<uint64_t> WatchInstances::read_each(std::vector<std::vector<char>>& queued) const {
  std::optional<uint64_t> all_read_before;
  bool complete = true;
  for (uint32_t i = 0; i < fds_.size(); ++i) {
    const std::optional<uint64_t> before = read_queue(fds_[i].get(), queued[i]);
    complete = complete && before;
    if (before) all_read_before = std::min(all_read_before.value_or(*before), *before);
  }
  return complete ? all_read_before : std::nullopt;
}

uint32_t WatchInstances::of_inode(uint64_t ino) const {
  // Inode numbers come in runs: mixed, so that the folders of a tree spread evenly.
  return uint32_t(((ino * 0x9E3779B97F4A7C15ull) >> 32) % fds_.size());
}

std::optional<uint64_t> WatchInstances::read_all(const Handler& handle) const {
  std::vector<std::vector<char>> queued(fds_.size());
  std::optional<uint64_t> read_before = read_each(queued);
  // Once more at most: a half that is still missing then belongs to a move from or to a folder
  // outside the tree.
  if (fds_.size() > 1 && holds_half_a_rename(queued)) read_before = read_each(queued);
  Read(std::move(queued), handle).handle_all();
  return read_before;
}

}  // namespace live
