#include "live/run_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace live {

namespace {

// One line on standard error in one write, so that lines of several threads never interleave.
void say(const std::string& text) {
  const std::string whole = "run loop: " + text + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, whole.data(), whole.size());
  (void)ignored;  // best effort: a closed standard error must not stop the loop
}

}  // namespace

struct StopHandle::Shared {
  Shared() : wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~Shared() { ::close(wake_fd); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  std::atomic<bool> stopped{false};
  const int wake_fd;
};

void StopHandle::stop() const {
  shared_->stopped.store(true, std::memory_order_release);
  // The counter is never read back, so the eventfd stays readable: every later poll wakes too.
  const uint64_t one = 1;
  ssize_t ignored = ::write(shared_->wake_fd, &one, sizeof one);
  (void)ignored;  // only a counter overflow can fail, and it leaves the fd readable anyway
}

bool StopHandle::stopped() const { return shared_->stopped.load(std::memory_order_acquire); }

RunLoop::RunLoop() : handle_(std::make_shared<StopHandle::Shared>()) {}

void RunLoop::add_fd(int fd, std::function<void()> on_ready, short events) {
  watches_.push_back({fd, events, std::make_shared<const std::function<void()>>(std::move(on_ready))});
}

void RunLoop::remove_fd(int fd) {
  for (size_t i = 0; i < watches_.size(); ++i)
    if (watches_[i].fd == fd) drop(i);
  if (!dispatching_) erase_dropped();
}

size_t RunLoop::watched_fd_count() const {
  return size_t(std::count_if(watches_.begin(), watches_.end(), [](const Watch& w) { return w.fd >= 0; }));
}

void RunLoop::run() { run_until(std::nullopt); }

bool RunLoop::run_for(Clock::duration limit) {
  run_until(Clock::now() + limit);
  return stopped();
}

void RunLoop::call_after(Clock::duration delay, std::function<void()> fire) {
  timer_at_ = Clock::now() + delay;
  timer_ = std::move(fire);
}

void RunLoop::run_until(std::optional<Clock::time_point> deadline) {
  while (!stopped()) {
    fire_timer_if_due();
    if (stopped()) return;
    if (deadline && *deadline <= Clock::now()) return;
    fds_.assign(1, {handle_.shared_->wake_fd, POLLIN, 0});
    for (const Watch& w : watches_) fds_.push_back({w.fd, w.events, 0});
    const int ready = ::poll(fds_.data(), fds_.size(), poll_timeout_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return say(std::string("poll failed, the loop stops waiting: ") + std::strerror(errno));
    if (ready > 0) dispatch();
  }
}

// Until the earlier of the run's deadline and the timer; -1 (no limit) when there is neither.
int RunLoop::poll_timeout_ms(std::optional<Clock::time_point> deadline) const {
  std::optional<Clock::time_point> until = deadline;
  if (timer_at_ && (!until || *timer_at_ < *until)) until = timer_at_;
  if (!until) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
  return int(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

void RunLoop::fire_timer_if_due() {
  if (!timer_at_ || *timer_at_ > Clock::now()) return;
  timer_at_.reset();
  const std::function<void()> fire = std::move(timer_);  // it may set the next timer
  timer_ = nullptr;
  fire();
}

// fds_[i] is the poll entry of watches_[i - 1]: a callback may add watches (beyond the entries
// polled) or remove some (marked, erased at the end), so the indices stay valid meanwhile.
void RunLoop::dispatch() {
  dispatching_ = true;
  for (size_t i = 1; i < fds_.size() && !stopped(); ++i) {
    const short events = fds_[i].revents;
    if (events == 0 || watches_[i - 1].fd < 0) continue;
    if (events & POLLNVAL) {
      say("descriptor " + std::to_string(fds_[i].fd) + " was closed while watched; dropped");
      drop(i - 1);
      continue;
    }
    const auto on_ready = watches_[i - 1].on_ready;  // stays alive if the callback removes it
    const bool error_ends = !(watches_[i - 1].events & POLLPRI);
    (*on_ready)();
    if ((events & POLLHUP) || ((events & POLLERR) && error_ends)) drop(i - 1);  // nothing more will come from it
  }
  dispatching_ = false;
  erase_dropped();
}

void RunLoop::drop(size_t at) { watches_[at].fd = -1; }

void RunLoop::erase_dropped() {
  std::erase_if(watches_, [](const Watch& w) { return w.fd < 0; });
}

}  // namespace live
