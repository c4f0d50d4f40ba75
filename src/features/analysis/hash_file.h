// The content hash of one file: SipHash-1-3 with the zero key over every byte of the file, as
// 16 lower-case hexadecimal digits.
//
// Equal texts are taken to mean equal contents; nothing else about the file enters the value,
// and it is the same in every run and on every machine. The file is read once, front to back,
// in 1 MiB pieces straight into a buffer (no mapping, no second buffering layer). The buffer is
// the calling thread's own, made on its first file and kept until the thread ends: a worker
// that hashes thousands of small files makes it once, where a fresh one per file would be
// mapped and unmapped each time (1 MiB is above the heap's mmap threshold), and every unmapping
// interrupts the process's other threads to flush their address translations. The workers that
// hash are threads of one command, so their buffers end with them.
//
// Only regular files are read. The path is opened as the file it spells (base/spelled_path.h: a
// name that is not UTF-8 is reached by its bytes, or refused when several names read alike) with
// O_NONBLOCK and anything that is not a regular file is refused before its first read, so a FIFO, a
// socket or a device named by the path can never hang a worker or feed it endless bytes. A folder
// is refused with the system's EISDIR text, which is what a read of it reports. A final symbolic
// link is followed unless the caller refuses links: a link holds no content of its own, so where a
// path stands for a copy of a file it must not borrow the bytes of the file it points at.
//
// A cancel flag, when given, is tested before the open and before every read, so a long file
// stops within 1 MiB of being cancelled; a read cut short is a failure, never a hash.
//
// Nothing is shared between calls; any number may run at once on different threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/file_key.h"

namespace analysis {

// Either the hash text (ok) or the user-facing message of the failure.
struct HashOutcome {
  bool ok = false;
  std::string text;

  bool operator==(const HashOutcome&) const = default;
};

// Whether the path (final link not followed) is a file whose content lives only in cloud
// storage. Linux has no such file flag: the system's test answers false; tests give their own.
using OnlineOnlyTest = std::function<bool(const std::string& path)>;

// Told the bytes of the file read so far after every read that returned data, on the hashing
// thread; the hashing command reports progress of large files through it.
using ReadObserver = std::function<void(uint64_t bytes_read)>;

inline constexpr const char* kOnlineOnlyMessage =
    "online-only cloud file — its content isn't on this disk; make it available offline to verify it";

inline constexpr const char* kNotRegularMessage =
    "not a regular file — pipes, sockets and devices have no content to compare";

inline constexpr const char* kLinkMessage =
    "symbolic link — it only points at another file, so it is no copy of it; compare that file itself";

inline constexpr const char* kCancelledMessage = "cancelled";

struct HashOptions {
  OnlineOnlyTest online_only = nullptr;       // none: no file is online-only
  ReadObserver observer = nullptr;            // none: reads are not reported
  const std::atomic<bool>* cancel = nullptr;  // none: the file is read to its end
  bool follow_links = true;                   // false: a final symbolic link is refused
};

// The hash of the file at the path. `opened`, when given, receives the identity of the file
// that was opened (from the open descriptor, so it names the very file whose bytes were
// hashed), or none when nothing was.
HashOutcome hash_file(const std::string& path, const HashOptions& options = {},
                      std::optional<platform::FileKey>* opened = nullptr);

// The hash of the file open on `fd`, freshly opened (it is read from the descriptor's offset); for a caller that opened the file its
// own way (a walk that refuses links on the way). The descriptor stays open and owned by the
// caller. `online_only` and `follow_links` are not looked at: the file is open already.
HashOutcome hash_open_file(int fd, const HashOptions& options = {}, std::optional<platform::FileKey>* opened = nullptr);

}  // namespace analysis
