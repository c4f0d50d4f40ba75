// The content hashes a batch relies on, read ahead on several threads and used at the moment of
// each move only while the file is provably the one read and unchanged since.
//
// Hashing every copy right before its own move, one after another, would read a batch of a
// thousand verified copies on one thread; reading ahead shares the reading out. What is read
// ahead is trusted at the move only when the file found there now, walked again without links,
// has the identity, size, modification and change times it had before it was read, and its change
// time lay clearly before the read began: a write at any later moment sets a later change time
// (the kernel's timestamps are coarse, hence the margin), so equal times prove equal bytes.
// Anything else is read again on the spot.
#pragma once

#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "features/analysis/hash_file.h"
#include "features/files/link_free_path.h"

namespace files {

class ContentMemo {
 public:
  // Reads every path ahead, each walked with no link on the way, on up to `threads` threads
  // (0: the online processors, at most 8). Paths that cannot be read are simply not kept.
  void read_ahead(const std::vector<std::string>& paths, unsigned threads);

  // The hash of the file open in `file` (walked from `file.path`), from the memo or read now.
  analysis::HashOutcome hash_now(const LinkFreeFile& file) const;

 private:
  struct Entry {
    struct stat seen {};
    std::string hash;
  };
  std::unordered_map<std::string, Entry> by_path_;
};

}  // namespace files
