/*
 * Lists how a live index differs from a scan of the disk. Both are turned into maps from full path
 * to kind, sizes and time, and each path is sorted into only in the index, only on disk, or in
 * both with a different row.
 */
#include "row_differences.h"

#include <map>
#include <tuple>

namespace live_testing {

namespace {

using Row = std::tuple<bool, uint64_t, uint64_t, int64_t>;  // kind, size, alloc, time

// map::emplace keeps the first row for a path, so of several entries sharing a lossy path only one
// is compared.
std::map<std::string, Row> rows_by_path(const mft::VolumeIndex& ix) {
  std::map<std::string, Row> out;
  for (uint32_t row = 0; row < ix.rows.size(); ++row) {
    const mft::Entry& e = ix.rows[row];
    if (!e.deleted) out.emplace(ix.full_path(row), Row{e.is_dir, e.size, e.alloc, e.mtime});
  }
  return out;
}

}  // namespace

std::string RowDifferences::sample(size_t each) const {
  std::string out;
  auto list = [&](const char* what, const std::vector<std::string>& paths) {
    out += std::string(what) + " " + std::to_string(paths.size()) + ":";
    for (size_t i = 0; i < paths.size() && i < each; ++i) out += " " + paths[i];
    out += "\n";
  };
  list("only in the index", only_live);
  list("only on disk", only_disk);
  list("changed", changed);
  return out;
}

RowDifferences row_differences(const mft::VolumeIndex& live, const mft::VolumeIndex& disk) {
  const std::map<std::string, Row> a = rows_by_path(live), b = rows_by_path(disk);
  RowDifferences out;
  for (const auto& [path, row] : a) {
    const auto other = b.find(path);
    if (other == b.end())
      out.only_live.push_back(path);
    else if (other->second != row)
      out.changed.push_back(path);
  }
  for (const auto& [path, row] : b)
    if (!a.contains(path)) out.only_disk.push_back(path);
  return out;
}

}  // namespace live_testing
