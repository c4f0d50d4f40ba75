#include "core/mft/raw_map.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/text/lower.h"

namespace mft {

namespace {
constexpr size_t kMaxRows = UINT32_MAX - 1;  // row numbers are 32-bit; UINT32_MAX means none

// Whether rows with this many name bytes as given certainly fit the 32-bit offsets of the name
// blob, once lower-cased.
bool fits(size_t rows, size_t name_bytes) {
  return rows <= kMaxRows && name_bytes / 2 * 3 + name_bytes % 2 * 2 + rows <= UINT32_MAX;
}

// The arena grows as a vector does (geometrically); its new bytes are not cleared first.
void append(util::RawBytes& arena, std::string_view bytes) { arena.insert(arena.end(), bytes.begin(), bytes.end()); }

// The same for a lowered map, whose lower-case bytes are known: the blob holds them with a NUL a
// row, and name_off addresses the arena, which also holds the names that differ.
bool fits_lowered(size_t rows, size_t lower_bytes, size_t arena_bytes) {
  return rows <= kMaxRows && lower_bytes + rows <= UINT32_MAX && arena_bytes <= UINT32_MAX;
}
}

bool RawMap::add(uint64_t frn, std::string_view name, uint64_t parent, uint64_t size,
                 uint64_t alloc, int64_t mtime, bool is_dir) {
  if (name.size() > UINT16_MAX) return false;
  Entry e = make_entry(frn, parent, size, alloc, mtime, is_dir);
  e.name_len = uint16_t(name.size());
  if (lowered_) {
    if (!add_lowered(e, name)) return false;
  } else {
    if (!fits(rows_.size() + 1, names_.size() + name.size())) return false;
    e.name_off = uint32_t(names_.size());
    append(names_, name);
  }
  rows_.push_back(e);
  if (keys_) add_keys(rows_.size() - 1);
  return true;
}

bool RawMap::add_lowered(Entry& e, std::string_view name) {
  // Most names are their own lower case, which one look at their bytes tells.
  std::string_view lower = name;
  e.name_in_blob = text::is_ascii_lower(name);
  if (!e.name_in_blob) {
    lower_.clear();
    text::append_lower(name, lower_);
    lower = lower_;
    e.name_in_blob = lower == name;
  }
  const size_t bytes = e.name_in_blob ? name.size() : sizeof(uint16_t) + lower.size() + name.size();
  if (lower.size() > UINT16_MAX || !fits_lowered(rows_.size() + 1, lower_bytes_ + lower.size(), names_.size() + bytes))
    return false;
  lower_bytes_ += lower.size();
  if (!e.name_in_blob) {
    const uint16_t len = uint16_t(lower.size());
    append(names_, {reinterpret_cast<const char*>(&len), sizeof len});
  }
  e.name_off = uint32_t(names_.size());
  append(names_, lower);
  if (!e.name_in_blob) append(names_, name);
  return true;
}

bool RawMap::merge(RawMap&& other) {
  const size_t rows = rows_.size() + other.rows_.size();
  const size_t arena_bytes = names_.size() + other.names_.size();
  if (!(lowered_ || other.lowered_ ? fits_lowered(rows, lower_bytes_ + other.lower_bytes_, arena_bytes) : fits(rows, arena_bytes)))
    return false;
  lower_bytes_ += std::exchange(other.lower_bytes_, 0);
  const size_t from = rows_.size();
  if (rows_.empty() && rows_.capacity() < other.rows_.size()) {  // no room made here: take other over
    lowered_ = other.lowered_;
    rows_ = std::move(other.rows_);
    names_ = std::move(other.names_);
  } else {
    const uint32_t shift = uint32_t(names_.size());
    append(names_, {other.names_.data(), other.names_.size()});
    // Room grows geometrically, so that many small maps merged in turn cost linear time.
    const size_t needed = rows_.size() + other.rows_.size();
    if (needed > rows_.capacity()) rows_.reserve(std::max(needed, 2 * rows_.capacity()));
    for (Entry e : other.rows_) {
      e.name_off += shift;
      rows_.push_back(e);
    }
  }
  other.rows_.clear();  // other keeps its room, to be filled again
  other.names_.clear();
  links_.insert(links_.end(), other.links_.begin(), other.links_.end());
  other.links_.clear();
  other.keys_.reset();  // they were its rows' keys
  if (!lowered_) keys_.reset();  // only a lowered map makes keys
  if (keys_) add_keys(from);
  return true;
}

bool RawMap::adopt(Rows rows, util::RawBytes names) {
  if (!fits(rows.size(), names.size())) return false;
  lowered_ = false;  // the names come as given
  lower_bytes_ = 0;
  keys_.reset();
  rows_ = std::move(rows);
  names_ = std::move(names);
  return true;
}

void RawMap::make_sort_keys() {
  if (!lowered_ || keys_) return;
  keys_ = std::make_unique<RowKeys>();
  add_keys(0);
}

void RawMap::add_keys(size_t from) {
  try {
    for (size_t i = from; i < rows_.size(); ++i) keys_->add(rows_[i], lower_name(rows_[i]), uint32_t(i));
  } catch (const std::bad_alloc&) {
    keys_.reset();  // the keys only save the finishing pass time: it makes them itself
  }
}

void RawMap::reserve(size_t rows, size_t name_bytes) {
  rows_.reserve(rows);
  names_.reserve(name_bytes);
}

}  // namespace mft
