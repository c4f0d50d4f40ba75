// The rows on which an index kept current by live changes differs from a walk of the disk, by
// path: for the churn test's messages and the live bench's count of rows found wrong.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/mft/volume_index.h"

namespace live_testing {

struct RowDifferences {
  std::vector<std::string> only_live;  // paths the index holds and the disk does not
  std::vector<std::string> only_disk;
  std::vector<std::string> changed;  // on both, with another kind, size or time
  size_t count() const { return only_live.size() + only_disk.size() + changed.size(); }
  // A few of each, for a message.
  std::string sample(size_t each = 5) const;
};

RowDifferences row_differences(const mft::VolumeIndex& live, const mft::VolumeIndex& disk);

}  // namespace live_testing
