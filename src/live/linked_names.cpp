/*
 * Looks at the other names of a file with several hard links on disk and gives their rows the
 * values found there. note_links files a row under its device and inode in the index's links;
 * follow_other_names walks the rows filed under the same file, and look_at opens each row's folder
 * below the root and reads its name there without following links.
 */
#include "live/linked_names.h"

#include <optional>
#include <string>
#include <vector>

#include "live/disk_names.h"

namespace monitor_mac {

namespace {

platform::FileKey file_of(const EntryMeta& meta) { return {dev_t(meta.dev), ino_t(meta.ino)}; }

// The name of the row as it is on disk now; none when it cannot be looked at.
std::optional<EntryMeta> look_at(const mft::VolumeIndex& index, const DiffState& state, const mft::Entry& e) {
  const std::optional<std::string> rest = disk_rest_of(index, state, e.parent);
  if (!rest) return std::nullopt;
  // Nothing when the row's folder has no path on disk or cannot be opened; lstat_entry also gives
  // nothing when the name cannot be read.
  const live::OpenedFolder folder = state.open_folder(index.root, *rest);
  if (!folder.ok()) return std::nullopt;
  return lstat_entry(folder.fd.get(), std::string(disk_name(index, state, e)).c_str());
}

}  // namespace

void note_links(mft::VolumeIndex& index, uint64_t frn, const EntryMeta& meta) {
  // A folder is always noted with one link, whatever count the disk gives it.
  index.links.note(frn, file_of(meta), meta.is_dir ? 1 : meta.links);
}

uint64_t follow_other_names(mft::VolumeIndex& index, const DiffState& state, uint64_t frn, const EntryMeta& meta,
                            const ChangeSink& sink) {
  if (meta.is_dir || meta.links <= 1) return 0;
  const platform::FileKey file = file_of(meta);
  const std::span<const uint64_t> noted = index.links.names_of(file);
  // The span is copied, since note_links and remove below may change the list it points into.
  const std::vector<uint64_t> others(noted.begin(), noted.end());  // the looks below may change the links
  uint64_t changed = 0;
  for (const uint64_t other : others) {
    if (other == frn) continue;
    const mft::Entry* e = index.find(other);
    if (!e || e->is_dir) {
      // A row gone from the index, or now a folder, leaves the file's names.
      index.links.remove(other);
      continue;
    }
    const std::optional<EntryMeta> seen = look_at(index, state, *e);
    if (!seen) continue;
    // The name now holds another file or a folder: it is noted as what it is, and its values are
    // left alone.
    if (seen->is_dir || file_of(*seen) != file) {
      note_links(index, other, *seen);
      continue;
    }
    // Only rows whose values actually changed are counted and reported.
    if (!index.apply_file_values(other, seen->size, seen->alloc, seen->mtime)) continue;
    ++changed;
    sink("~ " + index.path_of_frn(other) + " (" + std::to_string(seen->size) + " bytes)");
  }
  return changed;
}

}  // namespace monitor_mac
