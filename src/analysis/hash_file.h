// The content hash of one file: SipHash-1-3 with the zero key over every byte of the file, as
// 16 lower-case hexadecimal digits.
//
// Equal texts are taken to mean equal contents; nothing else about the file enters the value,
// and it is the same in every run and on every machine. The file is read once, front to back,
// in 1 MiB pieces into a buffer owned by the call (no mapping, no second buffering layer).
//
// Only regular files are read. The path is opened with O_NONBLOCK and anything that is not a
// regular file is refused before its first read, so a FIFO, a socket or a device named by the
// path can never hang a worker or feed it endless bytes. A folder is refused with the system's
// EISDIR text, which is what a read of it reports.
//
// Nothing is shared between calls; any number may run at once on different threads.
#pragma once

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

inline constexpr const char* kOnlineOnlyMessage =
    "online-only cloud file — its content isn't on this disk; make it available offline to verify it";

inline constexpr const char* kNotRegularMessage =
    "not a regular file — pipes, sockets and devices have no content to compare";

HashOutcome hash_file(const std::string& path);

// The same with the online-only test given: a path it accepts is refused without being opened.
HashOutcome hash_file(const std::string& path, const OnlineOnlyTest& online_only);

// Told the bytes of the file read so far after every read that returned data, on the hashing
// thread; the hashing command reports progress of large files through it.
using ReadObserver = std::function<void(uint64_t bytes_read)>;

// The same steps, with every read reported to the observer.
HashOutcome hash_file(const std::string& path, const OnlineOnlyTest& online_only, const ReadObserver& observer);

// The same steps; `opened` receives the identity of the file that was opened (from the open
// descriptor, so it names the very file whose bytes were hashed), or none when nothing was.
HashOutcome hash_file(const std::string& path, const OnlineOnlyTest& online_only, const ReadObserver& observer,
                      std::optional<platform::FileKey>& opened);

}  // namespace analysis
