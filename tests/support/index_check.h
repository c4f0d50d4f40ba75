// Test helpers for indexes: a builder that makes an index from paths, and checkers that recount
// an index independently of the code under test.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/finalize.h"
#include "core/mft/volume_index.h"

namespace testing_support {

// Builds raw rows from relative paths ("a", "a/b.txt"); folders named on the way are created.
// Numbers are handed out from 100 in the order of the calls.
class IndexBuilder {
 public:
  uint64_t dir(const std::string& path, int64_t mtime = 0);
  uint64_t file(const std::string& path, uint64_t size, uint64_t alloc, int64_t mtime = 0);
  // Adds a row with an explicit parent (for broken or looping chains).
  void raw(uint64_t frn, const std::string& name, uint64_t parent, bool is_dir, uint64_t alloc = 0);

  mft::RawMap take() { return std::move(raw_); }
  mft::VolumeIndex build(const std::string& root, const std::vector<std::string>& excludes = {});
  uint64_t frn_of(const std::string& path) const { return frns_.at(path); }

 private:
  uint64_t add(const std::string& path, bool is_dir, uint64_t size, uint64_t alloc, int64_t mtime);
  mft::RawMap raw_;
  std::map<std::string, uint64_t> frns_;
  uint64_t next_ = mft::kFirstScanFrn;
};

// The frn a full path names in the index (VolumeIndex::resolve), for tests that need it alone.
inline std::optional<uint64_t> frn_at(const mft::VolumeIndex& index, std::string_view path) {
  const std::optional<mft::VolumeIndex::Resolved> found = index.resolve(path);
  return found ? std::optional<uint64_t>(found->frn) : std::nullopt;
}

// Every invariant of a finished or edited index: row and offset counts, the name blob, the frn
// map holding exactly the live rows, the counters and, for every live folder and the root, the
// aggregate (a recount that credits each file to at most 129 folders).
void expect_index_invariants(const mft::VolumeIndex& index);

// Rows in ascending byte order of their lower-case names (true right after the finishing pass).
void expect_sorted_by_lower_name(const mft::VolumeIndex& index);

}  // namespace testing_support
