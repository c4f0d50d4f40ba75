// Opening and listing folders below an indexed root, for the live monitor.
//
// Linux names are bytes, and a folder can be swapped for a link at any moment. So a folder is
// never opened by handing a whole path to the kernel: the root is opened as the user named it
// (following links, as the walker does), and every name below it (split at "/" only, as
// base/path splits) is opened relative to its parent with O_NOFOLLOW | O_DIRECTORY. A link in place of a folder therefore fails to open
// (ELOOP) instead of leading outside the root.
//
// Paths here are spelled as the index spells them: names decoded as UTF-8 with invalid
// sequences replaced by U+FFFD. Such a name cannot be opened by its text; when a component with
// U+FFFD is not found by its bytes, the parent's listing is searched for the raw name whose lossy
// decoding equals it, so a folder with a name that is not UTF-8 stays reachable (the first such
// name wins when two raw names decode alike). A name is reported missing only when a complete
// listing lacks it; a listing that fails reports the failure itself.
//
// Failures are classified, because the callers must not confuse "gone" with "cannot read now":
// only a folder that is really gone may be removed from an index.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace live {

using platform::UniqueFd;

// How every folder below a root is opened: never through a link.
inline constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The system calls that opening and listing go through; tests put failing ones in their place.
struct FolderCalls {
  std::function<int(int dir_fd, const char* name, int flags)> openat;
  std::function<ssize_t(int fd, void* buffer, size_t size)> getdents;

  static const FolderCalls& system();
};

enum class AccessError : uint8_t {
  kNone,
  kGone,        // no such entry, or not a folder (a link included): the folder no longer exists
  kUnreadable,  // it exists but may not be read (EACCES, EPERM): a scan would list it empty
  kTransient,   // anything else (EMFILE, ENOMEM, EINTR, EIO...): try again later, change nothing
};

AccessError classify_errno(int err);

struct OpenedFolder {
  UniqueFd fd;
  AccessError error = AccessError::kNone;
  bool ok() const { return error == AccessError::kNone; }
};

// Opens the folder `rest` below `root`; `rest` holds "/"-separated components in the index's
// spelling and is empty for the root itself.
OpenedFolder open_folder(std::string_view root, std::string_view rest,
                         const FolderCalls& calls = FolderCalls::system());

// The same for components that are raw names as on disk: no lookup of a lossy spelling.
OpenedFolder open_raw_folder(std::string_view root, std::string_view raw_rest);

struct RawEntry {
  std::string name;  // bytes as on disk
  uint8_t type;      // DT_* from the listing; DT_UNKNOWN when the file system does not say
  uint64_t ino = 0;  // the inode number from the listing (0 where not listed)
};

// Calls visit(name, type, ino) for every entry of an open folder except "." and "..", straight from
// the kernel's buffer (the name lives until visit returns), so a caller that keeps few entries
// copies few names. Returns false when the listing failed part-way (then not every entry was
// visited); errno tells why.
bool for_each_entry(int fd, const FolderCalls& calls,
                    const std::function<void(const char* name, uint8_t type, uint64_t ino)>& visit);

// Appends every entry of an open folder except "." and ".." to `out`. Returns false when the
// listing failed part-way (then `out` is incomplete and must not be taken as the folder's
// content); errno tells why.
bool read_entries(int fd, std::vector<RawEntry>& out, const FolderCalls& calls = FolderCalls::system());

}  // namespace live
