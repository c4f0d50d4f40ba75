// The age and size filters of the disk-space views, and which files pass them.
//
// A request has filters when any of the three is present, whatever its value (minBytes 0 still
// leaves out files of 0 allocated bytes). The age limits are fixed at one moment `now`:
//   older:   mtime <  now - olderDays   x 1 day
//   younger: mtime >= now - youngerDays x 1 day
// and a file of unknown time (mtime 0) passes no age filter. With no filter every live file
// passes. Only live files are ever asked about.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/mft/entry.h"

namespace space {

struct SpaceFilters {
  std::optional<uint32_t> older_days;
  std::optional<uint32_t> younger_days;
  std::optional<uint64_t> min_bytes;

  bool any() const { return older_days || younger_days || min_bytes; }
};

// Wall-clock time in ms since 1970-01-01 UTC; injectable so tests can set the day.
using Clock = std::function<int64_t()>;

// The system's real-time clock, truncated to whole ms; 0 before 1970.
int64_t wall_clock_ms();

class FileFilter {
 public:
  FileFilter(const SpaceFilters& filters, int64_t now_ms);

  bool passes(const mft::Entry& file) const {
    if (min_bytes_ && !(file.alloc > *min_bytes_)) return false;
    if (!older_limit_ && !younger_limit_) return true;
    if (file.mtime == 0) return false;
    if (older_limit_ && !(file.mtime < *older_limit_)) return false;
    return !younger_limit_ || file.mtime >= *younger_limit_;
  }

 private:
  std::optional<uint64_t> min_bytes_;
  std::optional<int64_t> older_limit_;
  std::optional<int64_t> younger_limit_;
};

}  // namespace space
