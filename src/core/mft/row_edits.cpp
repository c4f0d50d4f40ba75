// Live edits of a finished index: one entry at a time, without re-sorting.
#include <algorithm>

#include "app/settings.h"
#include "core/mft/flags.h"
#include "core/mft/volume_index.h"
#include "core/text/lower.h"

namespace mft {

namespace {

void lower_by(uint64_t& counter, uint64_t amount) { counter -= std::min(counter, amount); }

// The live exclude rule: a new folder is excluded when its whole lower-cased path equals one of
// the stored (lower-cased) excludes. Files never are.
bool excluded_by_path(const VolumeIndex& ix, uint64_t parent, std::string_view name, bool is_dir) {
  if (!is_dir) return false;
  const std::vector<std::string> excludes = settings::excludes();
  if (excludes.empty()) return false;
  std::string path = ix.path_of_frn(parent);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  const std::string lower = text::lower(path);
  return std::find(excludes.begin(), excludes.end(), lower) != excludes.end();
}

}  // namespace

void VolumeIndex::append_entry(uint64_t frn, uint64_t parent_frn, std::string_view name_text, bool is_dir,
                               uint64_t size, uint64_t alloc, int64_t mtime) {
  Entry e;
  e.frn = frn;
  e.parent = parent_frn;
  e.size = size;
  e.alloc = alloc;
  e.mtime = mtime;
  e.is_dir = is_dir;
  const Entry* parent = find(parent_frn);
  const bool own_system = is_system_name(name_text, parent_frn == kRootFrn);
  e.system = parent ? (parent->system || is_package_name(name(*parent)) || own_system) : own_system;
  e.excluded = (parent && parent->excluded) || excluded_by_path(*this, parent_frn, name_text, is_dir);
  frn_index.insert(frn, append_row(e, name_text));
}

bool VolumeIndex::apply_upsert(uint64_t frn, uint64_t parent, std::string_view name_text, bool is_dir,
                               uint64_t size, uint64_t alloc, int64_t mtime) {
  if (const uint32_t row = frn_index.find(frn); row != FrnMap::kNone) {
    Entry& old = rows[row];
    if (old.parent == parent && !old.deleted && name(old) == name_text && old.size == size && old.alloc == alloc)
      return false;
    // Retire the old row; a folder's aggregate stays under its frn and moves with it.
    uint64_t delta;
    if (old.is_dir) {
      const uint64_t* sum = dir_sizes.find(frn);
      delta = sum ? *sum : 0;
      lower_by(dirs, 1);
    } else {
      delta = old.alloc;
      lower_by(files, 1);
      lower_by(total_bytes, delta);
    }
    old.deleted = true;
    const uint64_t old_parent = old.parent;  // `old` dangles once a row is appended
    if (delta != 0) bump_ancestors(old_parent, -int64_t(delta));
  }
  append_entry(frn, parent, name_text, is_dir, size, alloc, mtime);
  if (is_dir) {
    ++dirs;
    const uint64_t* sum = dir_sizes.find(frn);
    if (sum && *sum != 0) bump_ancestors(parent, int64_t(*sum));
  } else {
    ++files;
    total_bytes += alloc;
    if (alloc != 0) bump_ancestors(parent, int64_t(alloc));
  }
  return true;
}

void VolumeIndex::apply_delete(uint64_t frn) {
  const uint32_t row = frn_index.find(frn);
  if (row == FrnMap::kNone) return;
  frn_index.erase(frn);
  Entry& e = rows[row];
  if (e.deleted) return;
  e.deleted = true;
  if (e.is_dir) {
    lower_by(dirs, 1);
    const uint64_t* sum = dir_sizes.find(frn);
    const uint64_t value = sum ? *sum : 0;
    dir_sizes.erase(frn);
    if (value != 0) bump_ancestors(e.parent, -int64_t(value));
  } else {
    lower_by(files, 1);
    lower_by(total_bytes, e.alloc);
    if (e.alloc != 0) bump_ancestors(e.parent, -int64_t(e.alloc));
  }
}

void VolumeIndex::bump_ancestors(uint64_t folder, int64_t delta) {
  for (unsigned updated = 1;; ++updated) {
    uint64_t& sum = dir_sizes[folder];
    // Aggregates stay below 2^63 (bytes on one machine), so the signed sum cannot overflow.
    const int64_t next = int64_t(sum) + delta;
    sum = next > 0 ? uint64_t(next) : 0;
    if (folder == kRootFrn || updated == kMaxClimb) return;
    const Entry* e = find(folder);
    if (!e) return;
    folder = e->parent;
  }
}

}  // namespace mft
