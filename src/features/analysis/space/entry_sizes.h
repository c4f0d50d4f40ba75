// The size and time that the folder listing and the folder tree give an entry.
//
// Sizes are allocated bytes. Without filters a folder's size is its `dir_sizes` total and a
// file's its `alloc`; with filters both come from the filtered aggregate. A folder's time is
// the newest passing file below it when the aggregate was computed (filters or byAge) and it
// found one, else the row's own `mtime`; a file's time is always its own.
#pragma once

#include <cstdint>

#include "app/state/app_state.h"
#include "core/mft/volume_index.h"

namespace space {

class EntrySizes {
 public:
  // aggregate: the request's aggregate, or null when it computed none. filtered: sizes come from
  // it (the request has filters), rather than from the index's own totals.
  EntrySizes(const mft::VolumeIndex& index, const state::AggCache* aggregate, bool filtered)
      : index_(index), aggregate_(aggregate), filtered_(filtered && aggregate) {}

  bool filtered() const { return filtered_; }

  uint64_t size(uint32_t row) const {
    if (filtered_) return aggregate_->sizes[row];
    const mft::Entry& e = index_.rows[row];
    return e.is_dir ? folder_total(e.frn) : e.alloc;
  }

  int64_t mtime(uint32_t row) const {
    const mft::Entry& e = index_.rows[row];
    if (e.is_dir && aggregate_ && aggregate_->newest[row] != state::kNoNewest) return aggregate_->newest[row];
    return e.mtime;
  }

  // Bytes of a folder: with filters the filtered total for 5, else the aggregate's value of the
  // folder's row (0 without one); without filters its `dir_sizes` value (0 without one).
  uint64_t total(uint64_t folder) const {
    if (!filtered_) return folder_total(folder);
    if (folder == mft::kRootFrn) return aggregate_->total;
    const uint32_t row = index_.frn_index.find(folder);
    return row == mft::FrnMap::kNone ? 0 : aggregate_->sizes[row];
  }

 private:
  uint64_t folder_total(uint64_t folder) const {
    const uint64_t* sum = index_.dir_sizes.find(folder);
    return sum ? *sum : 0;
  }

  const mft::VolumeIndex& index_;
  const state::AggCache* aggregate_;
  bool filtered_;
};

}  // namespace space
