// The ordinary directory listing: readdir, then one fstatat per entry.
//
// It is the portable walker's way of reading every folder, and the bulk read's fallback for a
// folder the bulk read cannot open or read. Opening follows a symbolic link given as the folder
// itself (a root typed as a link to a folder), while entries are examined without following
// links, so a link inside the tree is a file row with the link's own sizes. An entry whose
// fstatat fails is left out; an error while reading ends the listing with what was read.
#pragma once

#include "core/walk/folder_reader.h"

namespace walk_portable {

// The entry's attributes from its lstat-style record: times before 1970 become 0.
walk_mac::BulkEntry entry_from_stat(std::string_view name, const struct stat& st);

class ListingReader final : public walk::FolderReader {
 public:
  std::optional<walk::OpenFolder> read(const walk::FolderRef& folder, walk::FolderListing& out) const override;
};

}  // namespace walk_portable
