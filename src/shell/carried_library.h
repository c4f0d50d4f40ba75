// A shared library the program carries in its own bytes, opened from a file that holds exactly
// those bytes.
//
// The system's loader maps a file, so the bytes are written to one, in the first of two ways
// that works:
//  - An anonymous memory file (memfd_create), asked for as executable code, which it is to hold
//    (MFD_EXEC: since Linux 6.3 a memory file asked for as neither executable nor not is made
//    whichever vm.memfd_noexec says, with a warning in the kernel's log; an older kernel does not
//    know the flag, refuses it, and makes every memory file executable). Opened through
//    /proc/self/fd/N; nothing on disk, nothing left behind.
//  - Where no executable memory file can be had (vm.memfd_noexec=2 refuses MFD_EXEC) or opened
//    (no /proc), a file of its own in a new folder of mode 0700 under $XDG_RUNTIME_DIR, else
//    $TMPDIR, else /tmp, the first of them that no other user can change things in (another
//    user's folder, or one others may write in without the sticky bit, would let them put a
//    folder of theirs in place of the new one). Removed with its folder as soon as it is loaded:
//    the mapping stays.
// Only when both fail does the library go unopened, with the reasons of both.
//
// Another process of the user's could reach the file while it is written (a memory file through
// /proc/PID/fd), so once written the file is fixed against change (a memory file sealed against
// every change, the other made read-only in its private folder) and compared with the bytes
// after that: what is opened is then exactly what the program carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/shared_library.h"

namespace shell {

// The system calls the two ways make, so that a test can refuse any of them (tests run as root);
// the defaults are the system's own.
class LibraryFiles {
 public:
  virtual ~LibraryFiles() = default;
  // getenv(3).
  virtual const char* env(const char* name);
  // memfd_create(2): a descriptor, or -1 with errno set.
  virtual int memory_file(const char* name, unsigned flags);
  // mkdtemp(3): makes a folder of mode 0700 named `pattern` with its trailing XXXXXX filled in;
  // false with errno set.
  virtual bool private_folder(std::string& pattern);
  // The library at `path`, opened as platform::SharedLibrary does.
  virtual platform::SharedLibrary open(const std::string& path);
};

// memfd_create's flag for an executable memory file (Linux 6.3), which older system headers lack.
inline constexpr unsigned kExecutableMemoryFile = 0x0010;

// `bytes` opened as a library through `files`; none when neither way works, with both ways'
// reasons in `error`. `name` names the memory file and the other way's folder and file.
std::optional<platform::SharedLibrary> open_carried_library(std::string_view bytes, const std::string& name,
                                                           LibraryFiles& files, std::string& error);

}  // namespace shell
