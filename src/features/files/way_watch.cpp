/*
 * Tracks name changes on the way to files using a non-blocking inotify instance. Watches are
 * placed through each folder's open descriptor. read_changes drains the queue and gives each event
 * the next number from a shared counter: overflows go into one stamp, ended watches into a map by
 * watch, and names into a map keyed by watch and name. changed_since drains first, then compares
 * those stamps with a moment taken from now().
 */
#include "features/files/way_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace files {

namespace {

// IN_ONLYDIR makes placing the watch fail unless the descriptor is a folder.
constexpr uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// After any of these events the watch reports nothing more about the folder's names.
constexpr uint32_t kEnded = IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF;

// Keys like "3/docs" for watch 3 and name "docs".
std::string name_key(int watch, std::string_view name) {
  std::string key = std::to_string(watch);
  key += '/';
  key += name;
  return key;
}

}  // namespace

WayWatch::WayWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  mounts_.since_last_ask();  // the first question always counts as a change
}

WayWatch::~WayWatch() {
  if (!usable()) return;
  try {
    std::thread([closing = std::move(fd_)] {}).detach();
  } catch (const std::system_error&) {  // no thread: it closes here
  }
}

int WayWatch::watch(int folder_fd) {
  if (!usable()) return -1;
  const std::string through = "/proc/self/fd/" + std::to_string(folder_fd);
  return ::inotify_add_watch(fd_.get(), through.c_str(), kMask);
}

void WayWatch::read_changes() {
  alignas(inotify_event) char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    // The instance is non-blocking, so an empty queue ends the loop instead of waiting.
    if (got <= 0) return;  // EAGAIN: nothing more (EINTR: read again at the next question)
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      // The name follows the header and is padded with NULs up to len, hence strnlen.
      const char* name = buffer + at + sizeof event;
      if (event.mask & IN_Q_OVERFLOW) everything_ = mark();
      else if (event.mask & kEnded) ended_[event.wd] = mark();
      if (event.len > 0) names_[name_key(event.wd, std::string_view(name, ::strnlen(name, event.len)))] = mark();
      at += ssize_t(sizeof event + event.len);
    }
  }
}

bool WayWatch::changed_since(uint64_t since, std::initializer_list<const Way*> ways) {
  if (!usable()) return true;
  read_changes();
  if (mounts_.since_last_ask()) everything_ = mark();
  for (const Way* way : ways)
    for (const WayStep& step : *way)
      if (step.watch < 0) return true;
  // No number was handed out after `since`, so nothing was read after it.
  if (now() == since) return false;
  if (everything_ > since) return true;
  for (const Way* way : ways)
    for (const WayStep& step : *way) {
      const auto ended = ended_.find(step.watch);
      if (ended != ended_.end() && ended->second > since) return true;
      const auto name = names_.find(name_key(step.watch, step.name));
      if (name != names_.end() && name->second > since) return true;
    }
  return false;
}

}  // namespace files
