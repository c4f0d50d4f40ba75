#include "core/mft/raw_map.h"

#include <utility>

namespace mft {

namespace {
constexpr size_t kMaxRows = UINT32_MAX - 1;  // row numbers are 32-bit; UINT32_MAX means none

// Whether rows with this many name bytes certainly fit the 32-bit offsets of the name blob.
bool fits(size_t rows, size_t name_bytes) {
  return rows <= kMaxRows && name_bytes / 2 * 3 + name_bytes % 2 * 2 + rows <= UINT32_MAX;
}
}

bool RawMap::add(uint64_t frn, std::string_view name, uint64_t parent, uint64_t size,
                 uint64_t alloc, int64_t mtime, bool is_dir) {
  if (name.size() > UINT16_MAX || !fits(rows_.size() + 1, names_.size() + name.size())) return false;
  Entry& e = rows_.emplace_back(make_entry(frn, parent, size, alloc, mtime, is_dir));
  e.name_off = uint32_t(names_.size());
  e.name_len = uint16_t(name.size());
  names_.append(name);
  return true;
}

bool RawMap::merge(RawMap&& other) {
  if (!fits(rows_.size() + other.rows_.size(), names_.size() + other.names_.size())) return false;
  if (rows_.empty()) {
    rows_ = std::move(other.rows_);
    names_ = std::move(other.names_);
  } else {
    const uint32_t shift = uint32_t(names_.size());
    names_.append(other.names_);
    rows_.reserve(rows_.size() + other.rows_.size());
    for (Entry e : other.rows_) {
      e.name_off += shift;
      rows_.push_back(e);
    }
  }
  other = RawMap();
  return true;
}

bool RawMap::adopt(Rows rows, util::BigBytes names) {
  if (!fits(rows.size(), names.size())) return false;
  rows_ = std::move(rows);
  names_ = std::move(names);
  return true;
}

void RawMap::reserve(size_t rows, size_t name_bytes) {
  rows_.reserve(rows);
  names_.reserve(name_bytes);
}

}  // namespace mft
