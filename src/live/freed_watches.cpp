/*
 * Keeps the eventfds of live listeners in one process-wide list guarded by a mutex. announce()
 * adds 1 to each, so every listener's descriptor stays readable until acknowledge() reads the
 * count back.
 */
#include "live/freed_watches.h"

#include <sys/eventfd.h>

#include <algorithm>

namespace live {

FreedWatches& FreedWatches::process() {
  static FreedWatches* const watches = new FreedWatches;
  return *watches;
}

void FreedWatches::announce() {
  const std::lock_guard lock(mutex_);
  for (const int fd : fds_) ::eventfd_write(fd, 1);
}

FreedWatches::Listener::Listener(FreedWatches& watches)
    : watches_(watches), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // A listener whose eventfd could not be made never enters the list, so announce() never writes
  // to an invalid descriptor.
  if (!fd_.valid()) return;
  const std::lock_guard lock(watches_.mutex_);
  watches_.fds_.push_back(fd_.get());
}

FreedWatches::Listener::~Listener() {
  if (!fd_.valid()) return;
  const std::lock_guard lock(watches_.mutex_);
  std::erase(watches_.fds_, fd_.get());
}

void FreedWatches::Listener::acknowledge() const {
  eventfd_t ignored;
  ::eventfd_read(fd_.get(), &ignored);
}

}  // namespace live
