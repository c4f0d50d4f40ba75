// The reply records of `find_duplicates`, declared in the order of their JSON keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dupes {

// One listed copy.
struct DupFile {
  uint32_t vol = 0;
  uint64_t frn = 0;
  std::string path;
  int64_t mtime_ms = 0;                // ms since 1970-01-01 UTC, 0 when unknown
  std::optional<std::string> managed;  // store label, none when no store keeps the copy
};

// Files of one size and one name ignoring case.
struct DupGroup {
  std::string name;   // the first member's name as stored
  uint64_t size = 0;  // logical bytes of each copy
  uint64_t count = 0;  // every member, also those not listed
  uint64_t reclaimable = 0;
  std::vector<DupFile> files;  // the first members in scan order
};

struct DupResult {
  std::vector<DupGroup> groups;  // most reclaimable first, at most kMaxGroups
  uint64_t total_groups = 0;     // before the cut
  uint64_t total_reclaimable = 0;
  uint64_t scanned = 0;  // candidate files
  double elapsed_ms = 0;
};

inline constexpr size_t kMaxGroups = 2000;
inline constexpr size_t kMaxListedFiles = 100;

// Bytes freed by removing the spare copies: every free copy when a store keeps one (the store
// keeps its own), else every free copy but one.
constexpr uint64_t reclaimable_bytes(uint64_t size, uint64_t free_copies, uint64_t managed_copies) {
  const uint64_t spare = managed_copies > 0 ? free_copies : (free_copies > 0 ? free_copies - 1 : 0);
  return size * spare;
}

void append_json(std::string& out, const DupFile& file);
void append_json(std::string& out, const DupGroup& group);
void append_json(std::string& out, const DupResult& result);

}  // namespace dupes
