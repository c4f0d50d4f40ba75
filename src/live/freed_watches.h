// Watches given back to the kernel, told to the streams of this process that wait for some.
//
// The user's watch limit is shared by every inotify instance of the user: a watch that one stream
// gives back (its location forgotten or rescanned, a watched folder deleted) may let another
// stream place one that was refused. A stream that holds folders without a watch listens through
// an eventfd of its own; a stream that gives watches back announces it. The watches of other
// programs come and go unseen: the revisit interval covers those (inotify_watcher.h).
//
// Invariants: announce() never blocks and may come from any thread; a listener is signalled for
// every announce() made while it is registered, once at least (signals merge on its eventfd).
#pragma once

#include <mutex>
#include <vector>

#include "base/unique_fd.h"

namespace live {

class FreedWatches {
 public:
  // The process's one set of listeners; never destroyed, since a monitor thread may give its
  // watches back while the process exits.
  static FreedWatches& process();

  // A listener for as long as it lives: fd() is readable after an announce().
  class Listener {
   public:
    explicit Listener(FreedWatches& watches = process());
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // Takes the signal back.
    void acknowledge() const;

   private:
    FreedWatches& watches_;
    platform::UniqueFd fd_;
  };

  void announce();

 private:
  std::mutex mutex_;
  std::vector<int> fds_;  // of the listeners
};

}  // namespace live
