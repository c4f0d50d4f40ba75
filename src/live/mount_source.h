// Where a live stream learns that file systems were mounted or unmounted.
//
// A file system mounted inside a watched tree after its watches were placed is invisible to
// inotify: the watch of the folder it covers stays on the folder below it, and nothing reports
// the mount. The system's mount table says so instead: /proc/self/mountinfo, opened once, polls
// POLLPRI (with POLLERR) after every change of the table since the previous poll.
//
// This is the seam: the stream polls fd() for events() on its run loop and then asks points();
// tests put a table of their own in its place.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace live {

class MountSource {
 public:
  virtual ~MountSource() = default;
  // The descriptor that reports a change of the table, or -1 when changes cannot be followed.
  virtual int fd() const = 0;
  // What fd() reports a change with, for poll.
  virtual short events() const = 0;
  // Every mount point now (the path's bytes), once per mount; none when the table cannot be read.
  virtual std::vector<std::string> points() = 0;
};

// The system's mount table.
std::unique_ptr<MountSource> system_mount_source();

}  // namespace live
