// The system's mount table, as /proc/self/mountinfo lists it: the one reader of that file.
//
// One line per mount, in the order the mounts were made, so a later mount at a point lies over
// an earlier one there and is the one that paths reach. A line's fields are separated by single
// spaces: id, parent id, device, root, mount point, options, optional fields, a lone "-", then
// the file-system type, the source and the super-block options. Fields escape space, tab, line
// feed and backslash as "\ooo" (octal); the parser decodes them, so a point is the path's bytes.
//
// Parsing never fails: a line without a mount point is skipped, and a line without the "-"
// separator gives a mount whose type, source and options are empty.
//
// The super-block options are kept as listed, still escaped: a value may hold a "," or a ":" of
// its own, escaped as "\ooo" like any field, so a caller splits them first and decodes each piece
// with decode_field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Mount {
  std::string point;   // where it is mounted
  std::string type;    // file-system type: "ext4", "nfs4", "fuse.sshfs"
  std::string source;  // what is mounted: "/dev/sda1", "server:/export", "//host/share"
  std::string root;    // the folder of the file system shown at the point: "/", or a bind mount's
  std::string options;  // the super-block options, escaped: "rw,lowerdir=/a:/b,upperdir=/c"

  bool operator==(const Mount&) const = default;
};

using MountTable = std::vector<Mount>;

// A mountinfo field with its "\ooo" escapes decoded.
std::string decode_field(std::string_view field);

// The mounts of mountinfo text, in its order.
MountTable parse_mountinfo(std::string_view text);

// The text of /proc/self/mountinfo, or none when it cannot be read.
std::optional<std::string> read_mountinfo();

// Tells whether the mount table changed since the last question. The kernel marks an open
// mount table with POLLPRI (and POLLERR) once a mount or unmount has happened since the last
// poll of that descriptor; without the descriptor every question counts as a change, and so
// does the first. Not thread-safe: the caller's lock guards it.
class MountTableChanges {
 public:
  MountTableChanges() = default;
  MountTableChanges(const MountTableChanges&) = delete;
  MountTableChanges& operator=(const MountTableChanges&) = delete;
  ~MountTableChanges();

  bool since_last_ask();

 private:
  int table_fd_ = -1;
  bool asked_ = false;
};

}  // namespace platform
