// The files on disk in an audited folder that its index does not know.
//
// An audit classifies indexed rows, so a folder that the scan could not list, or files added
// while no monitor ran, would look covered or empty. list_disk_files lists the folder on disk
// (no lock held; it runs beside the collection under the lock) and unindexed_files keeps every
// regular file whose path is neither an audited item nor a dot file left out on purpose; the
// audit counts them as unique. Folders are entered without following links and without
// crossing into another file system (the Trash moves neither a link's target nor a mount). A
// folder below the audited one that cannot be listed is reported too: what it holds is unknown,
// so the folder can never be called safe. Entry types come from the listing itself, so a known
// file costs no stat.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/audit/audit_records.h"

namespace audit {

struct DiskListing {
  std::string folder;                  // as listed
  std::vector<std::string> files;      // full paths of the regular files (and entries of unknown type)
  std::vector<std::string> unlisted;   // folders that could not be listed
};

// Stops early once `stop` is set or `limit` files are listed.
DiskListing list_disk_files(const std::string& folder, const std::atomic<bool>& stop, size_t limit = kMaxFiles + 1);

struct DiskOnly {
  std::vector<Item> files;  // regular files that no item names, with their size now
  uint64_t dotfiles = 0;    // dot files left out that the index did not hold
};

DiskOnly unindexed_files(const DiskListing& listing, const std::unordered_set<std::string_view>& known,
                         const std::unordered_set<std::string>& known_dotfiles, bool ignore_dotfiles);

}  // namespace audit
