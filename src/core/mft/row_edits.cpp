// Live edits of a finished index: one entry at a time, without re-sorting.
#include <algorithm>

#include "base/settings.h"
#include "core/mft/flags.h"
#include "core/mft/volume_index.h"
#include "base/path/exact_first.h"
#include "base/path/path_rules.h"

namespace mft {

namespace {

void lower_by(uint64_t& counter, uint64_t amount) { counter -= std::min(counter, amount); }

// A size as a signed change, saturated: a damaged cache can hold sizes of 2^63 and more.
int64_t as_delta(uint64_t bytes) { return int64_t(std::min<uint64_t>(bytes, INT64_MAX)); }

// The live exclude rule for the folder just appended at `row`: the finishing pass's own rule
// (flags.h: resolve_excluded_frns), so that a folder hidden live stays hidden after a rebuild and
// one shown live stays shown. An exclude whose normal spelling is the folder's path byte for byte
// names it, the common case, decided without a pass over the rows; one that equals it only
// ignoring case (paths::same_folded: ASCII without decoding) names it where the finishing rule,
// asked of the index with the new row in it, resolves that exclude to this folder, so an exact
// sibling or a tie of folded ones keeps it shown. Files never are excluded by path.
bool excluded_by_path(const VolumeIndex& ix, uint32_t row) {
  const Entry& e = ix.rows[row];
  if (!e.is_dir) return false;
  const std::vector<std::string> excludes = settings::excludes();
  if (excludes.empty()) return false;
  const std::string path = ix.path_of_frn(e.frn);
  std::vector<std::string> folded;
  for (const std::string& exclude : excludes) {
    const std::string entry = paths::normal(exclude);
    if (entry == path) return true;
    if (paths::same_folded(entry, path)) folded.push_back(exclude);
  }
  return !folded.empty() && resolve_excluded_frns(ix, folded).contains(e.frn);
}

}  // namespace

void VolumeIndex::append_entry(uint64_t frn, uint64_t parent_frn, std::string_view name_text, bool is_dir,
                               uint64_t size, uint64_t alloc, int64_t mtime) {
  Entry e = make_entry(frn, parent_frn, size, alloc, mtime, is_dir);
  const Entry* parent = find(parent_frn);
  const bool own_system = is_system_name(name_text, parent_frn == kRootFrn);
  e.system = parent ? (parent->system || is_package_name(name(*parent)) || own_system) : own_system;
  e.excluded = parent && parent->excluded;
  const uint32_t row = append_row(e, name_text);
  frn_index.insert(frn, row);
  if (!e.excluded && excluded_by_path(*this, row)) rows[row].excluded = true;
  note_change();
}

bool VolumeIndex::apply_upsert(uint64_t frn, uint64_t parent, std::string_view name_text, bool is_dir,
                               uint64_t size, uint64_t alloc, int64_t mtime) {
  const uint32_t row = frn_index.find(frn);
  const bool replacing = row != FrnMap::kNone;
  if (replacing) {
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
    if (delta != 0) bump_ancestors(old.parent, -as_delta(delta));
  }
  append_entry(frn, parent, name_text, is_dir, size, alloc, mtime);
  if (is_dir) {
    ++dirs;
    // Only a folder that was already indexed brings an aggregate along.
    const uint64_t* sum = dir_sizes.find(frn);
    if (replacing && sum && *sum != 0) bump_ancestors(parent, as_delta(*sum));
  } else {
    ++files;
    total_bytes += alloc;
    if (alloc != 0) bump_ancestors(parent, as_delta(alloc));
  }
  return true;
}

bool VolumeIndex::apply_file_values(uint64_t frn, uint64_t size, uint64_t alloc, int64_t mtime) {
  const uint32_t row = frn_index.find(frn);
  if (row == FrnMap::kNone) return false;
  Entry& e = rows[row];
  if (e.deleted || e.is_dir || (e.size == size && e.alloc == alloc && (mtime == 0 || e.mtime == mtime))) return false;
  if (alloc >= e.alloc) {
    total_bytes += alloc - e.alloc;
    if (alloc != e.alloc) bump_ancestors(e.parent, as_delta(alloc - e.alloc));
  } else {
    lower_by(total_bytes, e.alloc - alloc);
    bump_ancestors(e.parent, -as_delta(e.alloc - alloc));
  }
  e.size = size;
  e.alloc = alloc;
  if (mtime != 0) e.mtime = mtime;
  note_change();
  return true;
}

void VolumeIndex::apply_delete(uint64_t frn) {
  const uint32_t row = frn_index.find(frn);
  if (row == FrnMap::kNone) return;
  frn_index.erase(frn);
  links.remove(frn);
  Entry& e = rows[row];
  if (e.deleted) return;
  e.deleted = true;
  note_change();
  if (e.is_dir) {
    lower_by(dirs, 1);
    const uint64_t* sum = dir_sizes.find(frn);
    const uint64_t value = sum ? *sum : 0;
    dir_sizes.erase(frn);
    if (value != 0) bump_ancestors(e.parent, -as_delta(value));
  } else {
    lower_by(files, 1);
    lower_by(total_bytes, e.alloc);
    if (e.alloc != 0) bump_ancestors(e.parent, -as_delta(e.alloc));
  }
}

void VolumeIndex::bump_ancestors(uint64_t folder, int64_t delta) {
  for (unsigned updated = 1;; ++updated) {
    uint64_t& sum = dir_sizes[folder];
    if (delta >= 0) {
      sum = sum > UINT64_MAX - uint64_t(delta) ? UINT64_MAX : sum + uint64_t(delta);
    } else {
      lower_by(sum, uint64_t(-(delta + 1)) + 1);  // -delta without overflow at INT64_MIN
    }
    if (folder == kRootFrn || updated == kMaxClimb) return;
    const Entry* e = find(folder);
    if (!e) return;
    folder = e->parent;
  }
}

}  // namespace mft
