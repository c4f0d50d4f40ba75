// The files on disk in an audited folder that its index does not know.
//
// An audit classifies indexed rows, so a folder that the scan could not list, or files added
// while no monitor ran, would look covered or empty. This walk lists the folder on disk (no
// lock held) and reports every regular file whose path is neither an audited item nor a dot
// file left out on purpose; the audit counts them as unique. Folders are entered without
// following links and without crossing into another file system (the Trash moves neither a
// link's target nor a mount). A folder below the audited one that cannot be listed is reported
// too: what it holds is unknown, so the folder can never be called safe.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/audit/audit_records.h"

namespace audit {

struct DiskOnly {
  std::vector<Item> files;                 // regular files that no item names
  std::vector<std::string> unlisted;       // folders that could not be listed
  uint64_t dotfiles = 0;                   // dot files left out that the index did not hold
};

struct DiskWalkRules {
  bool ignore_dotfiles = false;
  uint64_t limit = kMaxFiles + 1;  // the walk stops once this many files are reported
};

DiskOnly unindexed_files(const std::string& folder, const std::unordered_set<std::string>& known,
                         const std::unordered_set<std::string>& known_dotfiles, const DiskWalkRules& rules);

}  // namespace audit
