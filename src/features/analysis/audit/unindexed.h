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
// file costs no stat. The listing stops at a limit of files; it counts the files that the audit
// would classify (dot files only when they are not left out), so that a listing that reached
// its limit tells of more files than one audit takes and the audit refuses, instead of calling
// safe a folder whose later files it never saw. The listing shares the folders below the top levels out to a few threads
// and joins their parts in the folders' order.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "features/analysis/audit/audit_records.h"
#include "core/mft/u64_map.h"

namespace audit {

struct DiskListing {
  std::string folder;                  // as listed
  std::vector<std::string> files;      // full paths of the regular files (and entries of unknown type),
                                       // spelled as the index spells them (base/spelled_path.h)
  std::vector<uint64_t> hashes;        // path_hash of each of the files, made while listing
  std::vector<std::string> unlisted;   // folders that could not be listed, spelled alike
  uint64_t counted = 0;                // files counted towards the limit
};

// When a listing stops: once `files` files that count are listed. With ignore_dotfiles the dot
// files are listed (the audit tells how many it left out) but do not count.
struct ListingLimit {
  size_t files = kMaxFiles + 1;
  bool ignore_dotfiles = false;
};

// The audited items' paths, looked up by their path_hash and confirmed byte for byte. The
// hashes are made where the paths are built (on the collection's threads and the listing's), so
// the check between the two costs one flat table and no string hashing. Holds on to the items.
class KnownPaths {
 public:
  // hashes[i] = path_hash(items[i].path).
  KnownPaths(const std::vector<Item>& items, const std::vector<uint64_t>& hashes);

  bool contains(const std::string& path, uint64_t hash) const;

 private:
  static constexpr uint32_t kEnd = ~uint32_t{0};

  const std::vector<Item>& items_;
  mft::U64Map<uint32_t> first_;  // hash -> the first item with it
  std::vector<uint32_t> next_;   // item -> the next item with the same hash, or kEnd
};

// Stops early once `stop` is set or the limit is reached.
DiskListing list_disk_files(const std::string& folder, const std::atomic<bool>& stop, const ListingLimit& limit = {});

struct DiskOnly {
  std::vector<Item> files;  // regular files that no item names, with their size now
  uint64_t dotfiles = 0;    // dot files left out that the index did not hold
};

DiskOnly unindexed_files(const DiskListing& listing, const KnownPaths& known,
                         const std::unordered_set<std::string>& known_dotfiles, bool ignore_dotfiles);

}  // namespace audit
