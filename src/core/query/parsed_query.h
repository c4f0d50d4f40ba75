// The parsed form of one query line: a plain record of filters.
//
// Every string in it comes from a lower-cased token, so all of them are lower case and compare
// byte for byte with the lower-case name blob and lower-cased paths. The caller builds one Spec
// per query, sets the two flags, hands it read-only to execute for every index in scope and then
// drops it; nothing refers back into the query text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace query {

// Values of Spec::kind.
inline constexpr uint8_t kKindFiles = 0;
inline constexpr uint8_t kKindFolders = 1;
inline constexpr uint8_t kKindBoth = 2;

struct Spec {
  std::optional<uint64_t> size_min;  // exclusive lower bound of the effective size, bytes
  std::optional<uint64_t> size_max;  // exclusive upper bound of the effective size, bytes
  std::optional<int64_t> mtime_min;  // inclusive lower bound, ms since 1970-01-01 UTC
  std::optional<int64_t> mtime_max;  // exclusive upper bound, ms since 1970-01-01 UTC
  std::vector<std::string> terms;       // each occurs in the lower-case name
  std::vector<std::string> globs;       // each matches the whole lower-case name
  std::vector<std::string> path_terms;  // each occurs in the lower-case full path
  std::vector<std::string> not_terms;   // none occurs in the lower-case full path
  std::vector<std::string> exts;        // without leading dots; the name ends in "." + one of them
  std::vector<std::vector<std::string>> or_groups;  // each group has a piece matching the name
  bool include_system = false;  // set by the caller: rows flagged system pass
  bool size_on_disk = false;    // set by the caller: a file's effective size is its alloc
  uint8_t kind = kKindBoth;

  bool operator==(const Spec&) const = default;
};

}  // namespace query
