// What the audit asks of the disk about one path, behind one seam so that tests can give a
// fake hasher, a fake online-only test and fake file identities.
//
// The system's probe hashes with hash_file (only regular files, opened without blocking, the
// online-only test first), tells identity by stat's device and inode (final link followed, as
// the hashing follows it), and answers online-only with false: Linux has no dataless files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/dupes/same_file.h"
#include "analysis/hash_file.h"

namespace audit {

struct FileProbe {
  std::function<analysis::HashOutcome(const std::string& path)> hash;
  analysis::OnlineOnlyTest online_only;
  dupes::FileIdentity identity;
  // The size of a regular file at the path now (link followed); none when there is none.
  std::function<std::optional<uint64_t>(const std::string& path)> disk_size;

  static FileProbe system();
};

}  // namespace audit
