// The per-row keys of the result orders, shared by the name search's own order and by
// re-sorting, so that both put rows in the same order for the same key.
//
// Every key is computed once per reference before sorting, never inside a comparison: the path
// key walks the parent chain and lower-cases the path, the size key may look up a folder
// aggregate. Numeric keys are unsigned and compare ascending; `descending` turns one into the
// key of the reverse order, so one ascending sort serves both directions. String keys compare
// byte-wise (std::string's comparison is over unsigned bytes), a proper prefix first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/mft/volume_index.h"

namespace search {

// query::effective_size: a folder's subtree aggregate (0 without one) whatever the flag; a
// file's alloc with size_on_disk, else its logical size.
uint64_t size_key(const mft::VolumeIndex& index, uint32_t row, bool size_on_disk);

// The row's modification time, mapped so that unsigned order is signed order: negative times
// come first, a missing time (0) after them.
uint64_t time_key(const mft::VolumeIndex& index, uint32_t row);

// The time key that a modification time of `mtime_ms` would have.
constexpr uint64_t time_key_of(int64_t mtime_ms) { return uint64_t(mtime_ms) ^ (uint64_t{1} << 63); }

// The full Unicode lower case of the row's full path.
std::string path_key(const mft::VolumeIndex& index, uint32_t row);

// The row's lower-case name, read from the name blob; valid while the index is unchanged.
std::string_view name_key(const mft::VolumeIndex& index, uint32_t row);

// The key that sorts ascending where `key` sorts descending.
constexpr uint64_t descending(uint64_t key) { return ~key; }

}  // namespace search
