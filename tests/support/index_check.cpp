/*
 * IndexBuilder turns relative paths into raw rows and memoizes each path's frn, creating any
 * folder on the way through dir(); build() finalizes the rows it takes. The checkers never trust
 * the index's stored totals: expect_index_invariants rebuilds the name blob, live-row map,
 * counters and folder aggregates from the rows alone and compares each with the index, and
 * expect_sorted_by_lower_name compares neighbouring rows.
 */
#include "support/index_check.h"

#include <gtest/gtest.h>

#include <unordered_map>

#include "base/text/lower.h"

namespace testing_support {

uint64_t IndexBuilder::add(const std::string& path, bool is_dir, uint64_t size, uint64_t alloc, int64_t mtime) {
  // A path seen before returns its first frn, so a repeated call with another size, mtime or kind
  // changes nothing.
  auto it = frns_.find(path);
  if (it != frns_.end()) return it->second;
  const size_t slash = path.rfind('/');
  // The parent comes from dir(), which recurses up the path first: on a fresh builder,
  // file("a/b.txt") makes "a" with the next frn and the file with the one after. Folders made this
  // way get mtime 0.
  const uint64_t parent = slash == std::string::npos ? mft::kRootFrn : dir(path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const uint64_t frn = next_++;
  raw_.add(frn, name, parent, size, alloc, mtime, is_dir);
  frns_[path] = frn;
  return frn;
}

uint64_t IndexBuilder::dir(const std::string& path, int64_t mtime) { return add(path, true, 0, 0, mtime); }

uint64_t IndexBuilder::file(const std::string& path, uint64_t size, uint64_t alloc, int64_t mtime) {
  return add(path, false, size, alloc, mtime);
}

// Neither records a path in frns_ nor advances next_: the caller picks the frn and the parent.
void IndexBuilder::raw(uint64_t frn, const std::string& name, uint64_t parent, bool is_dir, uint64_t alloc) {
  raw_.add(frn, name, parent, 0, alloc, 0, is_dir);
}

mft::VolumeIndex IndexBuilder::build(const std::string& root, const std::vector<std::string>& excludes) {
  // take() moves the rows out, so build() consumes what the builder has gathered.
  return mft::finalize(root, take(), mft::Clock::now(), mft::kMethodWalk, excludes);
}

void expect_index_invariants(const mft::VolumeIndex& ix) {
  ASSERT_EQ(ix.rows.size(), ix.name_offsets.size());
  std::string blob;
  for (uint32_t i = 0; i < ix.rows.size(); ++i) {
    // Each offset must equal the length of the blob rebuilt so far, lower-cased names each ending
    // in NUL: names "A" and "bc" give offsets 0 and 2 and blob "a\0bc\0".
    ASSERT_EQ(ix.name_offsets[i], blob.size()) << "row " << i;
    blob += text::lower(ix.name(i));
    blob.push_back('\0');
    ASSERT_EQ(ix.lower_name(i), text::lower(ix.name(i))) << "row " << i;
  }
  ASSERT_EQ(std::string_view(ix.name_blob), blob);

  uint64_t files = 0, dirs = 0, bytes = 0, live = 0;
  std::unordered_map<uint64_t, uint32_t> live_rows;
  for (uint32_t i = 0; i < ix.rows.size(); ++i) {
    const mft::Entry& e = ix.rows[i];
    // Deleted rows keep their names in the blob but count toward nothing else.
    if (e.deleted) continue;
    ++live;
    live_rows[e.frn] = i;
    EXPECT_EQ(ix.frn_index.find(e.frn), i) << "live row " << i << " missing from frn_index";
    if (e.is_dir) {
      ++dirs;
    } else {
      ++files;
      // total_bytes sums allocated size, not logical size.
      bytes += e.alloc;
    }
  }
  EXPECT_EQ(ix.frn_index.size(), live) << "frn_index holds tombstones or strays";
  EXPECT_EQ(ix.files, files);
  EXPECT_EQ(ix.dirs, dirs);
  EXPECT_EQ(ix.total_bytes, bytes);

  std::unordered_map<uint64_t, uint64_t> sums;
  for (const auto& [frn, row] : live_rows) {
    const mft::Entry& e = ix.rows[row];
    if (e.is_dir || e.alloc == 0) continue;
    uint64_t folder = e.parent;
    // Each file's alloc is credited to its parent, then upward; a folder is credited before the
    // check, so the climb stops after the root, after a folder that is not live, or after
    // kMaxClimb folders, which ends looping chains. For root/a/b/f of 4096: b, a and root each
    // gain 4096.
    for (unsigned credited = 1; credited <= mft::kMaxClimb; ++credited) {
      sums[folder] += e.alloc;
      auto up = live_rows.find(folder);
      if (folder == mft::kRootFrn || up == live_rows.end()) break;
      folder = ix.rows[up->second].parent;
    }
  }
  auto aggregate = [&](uint64_t frn) {
    // A folder absent from dir_sizes counts as 0, matching a folder with no allocated files.
    const uint64_t* v = ix.dir_sizes.find(frn);
    return v ? *v : 0;
  };
  // The root is checked apart, since it need not be a live row.
  EXPECT_EQ(aggregate(mft::kRootFrn), sums[mft::kRootFrn]) << "root aggregate";
  for (const auto& [frn, row] : live_rows) {
    if (ix.rows[row].is_dir) {
      EXPECT_EQ(aggregate(frn), sums[frn]) << ix.path_of_frn(frn);
    }
  }
}

void expect_sorted_by_lower_name(const mft::VolumeIndex& ix) {
  // Equal neighbours pass: only descending order fails.
  for (uint32_t i = 1; i < ix.rows.size(); ++i)
    EXPECT_LE(ix.lower_name(i - 1), ix.lower_name(i)) << "rows " << i - 1 << " and " << i;
}

}  // namespace testing_support
