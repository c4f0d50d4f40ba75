// What the audit asks of the disk about one path, behind one seam so that tests can give a
// fake hasher, a fake online-only test and fake file identities.
//
// The system's probe hashes with hash_file (only regular files, opened without blocking, the
// online-only test first) and takes the identity of the file it read from the open descriptor,
// so the bytes compared and the device and inode told apart belong to one file; a path it does
// not read gets its identity from stat (final link followed, as the hashing follows it).
// Online-only answers false: Linux has no dataless files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/dupes/same_file.h"
#include "analysis/hash_file.h"

namespace audit {

// A path's hash and the identity of the file read (none when it could not be opened).
struct Probed {
  analysis::HashOutcome hash;
  std::optional<dupes::FileKey> identity;
};

struct FileProbe {
  std::function<Probed(const std::string& path)> read;
  analysis::OnlineOnlyTest online_only;
  dupes::FileIdentity identity;
  // The size of a regular file at the path now (link followed); none when there is none.
  std::function<std::optional<uint64_t>(const std::string& path)> disk_size;

  static FileProbe system();
};

}  // namespace audit
