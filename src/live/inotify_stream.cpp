#include "live/inotify_stream.h"

#include <sys/ioctl.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/memory_policy.h"

namespace live {

namespace {

std::chrono::steady_clock::duration as_duration(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

bool is_real_path(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real && path == real.get();
}

}  // namespace

InotifyStream::InotifyStream(std::string root, uint64_t since, double latency_seconds, BatchCallback callback,
                             EventClock& clock, InotifyWatcher::AddWatch add_watch,
                             std::unique_ptr<MountSource> mounts)
    : root_(std::move(root)),
      since_(since),
      clock_(clock),
      batcher_(as_duration(latency_seconds), std::move(callback), clock,
               [this](uint32_t node) { return watcher_.index_path(node); }),
      watcher_(root_, batcher_, std::move(add_watch)),
      mounts_(std::move(mounts)),
      mount_points_(root_) {}

InotifyStream::~InotifyStream() {
  if (!loop_) return;
  for (const int fd : watcher_.fds()) loop_->remove_fd(fd);
  loop_->remove_fd(batcher_.timer_fd());
  if (mounts_->fd() >= 0) loop_->remove_fd(mounts_->fd());
}

std::unique_ptr<EventStream> create_inotify_stream(const std::string& root, uint64_t since, double latency_seconds,
                                                   BatchCallback callback) {
  auto stream = std::make_unique<InotifyStream>(root, since, latency_seconds, std::move(callback));
  if (!stream->ready()) return nullptr;
  return stream;
}

bool InotifyStream::start(RunLoop& loop) {
  if (!ready() || loop_) return false;
  const bool replay = since_ != kSinceNow;
  std::optional<uint64_t> changed_since;
  if (replay) {
    changed_since = clock_.replay_from(since_);
    batcher_.begin_replay();
    if (!changed_since) batcher_.withhold_ids();
  }
  // The table before the watches: a mount made while they are placed is reported, not missed.
  const bool follow_mounts = mounts_->fd() >= 0;
  if (follow_mounts) {
    const std::vector<std::string> points = mounts_->points();
    mount_points_.update(points);
    // A table that could not be read (not even "/" in it) tells nothing of what lies below, nor
    // does one below a root named through a link, as the table spells real paths.
    const bool tells = !points.empty() && is_real_path(root_);
    watcher_.follow_mounts(tells ? std::optional(mount_points_.below()) : std::nullopt);
  }
  const InotifyWatcher::Placed placed = watcher_.place(changed_since, loop.stop_handle());
  if (placed == InotifyWatcher::Placed::kNone) return false;
  memory_policy::give_back_free_pages();  // the placement's listings, freed on several threads
  if (replay && placed == InotifyWatcher::Placed::kAll) {
    if (!changed_since) batcher_.note(0, kMustScanSubDirs);
    batcher_.note_history_done(root_);
  }
  loop_ = &loop;
  for (const int fd : watcher_.fds()) loop.add_fd(fd, [this] { on_readable(); });
  loop.add_fd(batcher_.timer_fd(), [this] { on_timer(); });
  if (follow_mounts) loop.add_fd(mounts_->fd(), [this] { on_mounts_changed(); }, mounts_->events());
  batcher_.deliver_soon();  // what the placement noted
  return true;
}

bool InotifyStream::idle() const {
  for (const int fd : watcher_.fds()) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0 || queued != 0) return false;
  }
  return !batcher_.has_pending();
}

void InotifyStream::on_readable() {
  watcher_.drain();
  batcher_.schedule();
}

void InotifyStream::on_mounts_changed() {
  watcher_.drain();
  for (const std::string& rest : mount_points_.update(mounts_->points())) watcher_.remount(rest);
  batcher_.schedule();
}

void InotifyStream::on_timer() {
  batcher_.timer_fired();
  watcher_.drain();
  batcher_.deliver();
}

}  // namespace live
