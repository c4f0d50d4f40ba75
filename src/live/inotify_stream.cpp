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
                             std::unique_ptr<MountSource> mounts, std::unique_ptr<RevisitClock> revisits)
    : root_(std::move(root)),
      since_(since),
      clock_(clock),
      batcher_(as_duration(latency_seconds), std::move(callback), clock,
               [this](uint32_t node) { return watcher_.index_path(node); }),
      watcher_(root_, batcher_, std::move(add_watch)),
      mounts_(std::move(mounts)),
      mount_points_(root_),
      revisits_(std::move(revisits)) {}

InotifyStream::~InotifyStream() {
  if (!loop_) return;
  for (const int fd : watcher_.fds()) loop_->remove_fd(fd);
  loop_->remove_fd(batcher_.timer_fd());
  if (mounts_->fd() >= 0) loop_->remove_fd(mounts_->fd());
  loop_->remove_fd(revisits_->fd());
  if (freed_) loop_->remove_fd(freed_->fd());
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
  loop.add_fd(revisits_->fd(), [this] { on_revisit_due(); });
  batcher_.deliver_soon();  // what the placement noted
  after_read();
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
  after_read();
}

void InotifyStream::on_mounts_changed() {
  watcher_.drain();
  for (const std::string& rest : mount_points_.update(mounts_->points())) watcher_.remount(rest);
  batcher_.schedule();
  after_read();
}

void InotifyStream::on_timer() {
  batcher_.timer_fired();
  watcher_.drain();
  batcher_.deliver();
  after_read();
}

void InotifyStream::on_revisit_due() {
  revisits_->acknowledge();
  revisit_armed_ = false;
  revisit(InotifyWatcher::Revisit::kReread);
}

void InotifyStream::on_watches_freed() {
  freed_->acknowledge();
  revisit(InotifyWatcher::Revisit::kRetry);
}

// The queue first, so the tree holds what it reported; a revisit that placed every watch it
// tried has the next one follow at once.
void InotifyStream::revisit(InotifyWatcher::Revisit how) {
  watcher_.drain();
  if (watcher_.revisit(kRevisitBudget, how) && watcher_.following().folders > 0) {
    revisits_->arm(RevisitClock::Duration::zero());
    revisit_armed_ = true;
  }
  batcher_.schedule();
  after_read();
}

// What a read of the queue or a revisit may have changed: watches given back are announced,
// and what the stream follows is told and paced.
void InotifyStream::after_read() {
  if (watcher_.take_gave_back()) FreedWatches::process().announce();
  report_following();
}

void InotifyStream::report_following() {
  const Following now = watcher_.following();
  const bool waiting = now.folders > 0;
  if (waiting && !freed_) {
    freed_.emplace();
    if (freed_->valid()) loop_->add_fd(freed_->fd(), [this] { on_watches_freed(); });
  } else if (!waiting && freed_) {
    if (freed_->valid()) loop_->remove_fd(freed_->fd());
    freed_.reset();
  }
  if (waiting && !revisit_armed_) revisits_->arm(kRevisitInterval);
  if (!waiting && revisit_armed_) revisits_->disarm();
  revisit_armed_ = waiting;
  if (now == reported_) return;
  reported_ = now;
  if (on_following_) on_following_(now);
}

}  // namespace live
