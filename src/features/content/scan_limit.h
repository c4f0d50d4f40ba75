// The most bytes the content search takes from one file (its size on disk for a raw scan or a
// PDF read, and the text kept of an Office document), and how it opens a file to read it.
//
// A file is searched as what its name leads to, link or not, whoever owns it, but only when that
// is a regular file of a file system that holds files, of a size within the scan limit: a link
// named x.txt may point at a 10 GB file, at /proc/self/pagemap (whose size says 0 and whose reads
// never end), at a FIFO or a device. The name is opened without following a link first; where
// it is a link, what it leads to is looked at (stat) before it is opened, so that nothing but a
// regular file is ever opened through a link (opening a FIFO wakes its writer, a device's open
// acts on the device). Then the status of what was opened decides (fstat and fstatfs of the
// descriptor): a regular file, on no pseudo file system (base/system_areas.h), of at most
// kMaxScannedBytes bytes. A dangling link, a loop of links, a file that is gone and a file
// refused by these rules are misses; a file that is there and cannot be opened for a reason of
// its own (refused permission, names that read alike, an I/O error) is a miss the user is told of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/regular_file.h"

namespace content {

// The largest file the content search reads (100 MiB); the workers skip larger recorded sizes.
inline constexpr uint64_t kMaxScannedBytes = uint64_t(100) << 20;

// The file at path, opened for the content search by the rules above; none when it is not to be
// read. `unread`, when given, is set to the errno of a file that could not be opened for a reason
// of its own, and left as it is otherwise.
std::optional<platform::RegularFile> open_scanned(const std::string& path, int* unread = nullptr);

}  // namespace content
