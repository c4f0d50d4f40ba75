// The bulk read of one folder: getdents64 into a 128 KiB buffer, then one statx per entry.
//
// It stands where the walker would ask the system for the names, kinds, times and sizes of many
// entries in one call: getdents64 gives the names of a few thousand entries per call, and statx
// gives only the fields a row needs, without following links (AT_SYMLINK_NOFOLLOW), without
// refreshing attributes from a network server (AT_STATX_DONT_SYNC) and without triggering
// automounts (AT_NO_AUTOMOUNT). io_uring batching of the statx calls was measured slower: the
// kernel runs each of them on a worker thread.
//
// The folder is opened without following a link (O_NOFOLLOW). When it cannot be opened, or its
// first getdents64 call fails, the fallback listing reads it instead; a call that fails after
// entries were read ends the folder with those entries. A record that does not fit its buffer
// ends the parsing of that buffer. An entry whose statx fails (removed meanwhile) is left out,
// as the fallback leaves it out. The values are the fallback's, except that times before 1970
// stay negative.
#pragma once

#include <sys/stat.h>

#include "core/walk/folder_reader.h"

namespace walk_mac {

// The entry's attributes from its statx record; a field the record lacks is 0.
BulkEntry entry_from_statx(std::string_view name, const struct statx& sx);

class BulkReader final : public walk::FolderReader {
 public:
  explicit BulkReader(const walk::FolderReader& fallback) : fallback_(fallback) {}
  std::optional<walk::OpenFolder> read(const walk::FolderRef& folder, walk::FolderListing& out) const override;

 private:
  const walk::FolderReader& fallback_;
};

}  // namespace walk_mac
