// What a content search scans and what it finds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

// One file to scan, made from one reference of the stored result set. Its place in the
// candidate list (its position) identifies it for the whole run and orders the hits.
struct Candidate {
  std::string path;  // full path, rebuilt from the index
  uint64_t size = 0; // logical size as the index recorded it; the file is not asked again
  uint32_t vol = 0;
  uint32_t row = 0;
};

using Ref = std::pair<uint32_t, uint32_t>;  // (volume id, row number)

// Files of a run that could not be read for one reason.
struct Unread {
  int error = 0;  // errno
  uint64_t files = 0;

  bool operator==(const Unread&) const = default;
};

// What one run found. Unless it was cancelled, scanned + skipped + skipped_cloud is the number
// of candidates.
struct Outcome {
  std::vector<Ref> hits;       // the candidates that matched, in candidate order
  uint64_t scanned = 0;        // examined, whether they could be read or not
  uint64_t skipped = 0;        // recorded size over 100 MiB; never opened
  uint64_t skipped_cloud = 0;  // online-only; never opened
  std::vector<Unread> unread;  // among the scanned, those that could not be read (scan_limit.h),
                               // most files first, then by errno
};

}  // namespace content
