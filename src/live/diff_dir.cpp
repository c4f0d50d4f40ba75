#include "live/diff_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/coverage.h"
#include "base/system_areas.h"
#include "core/text/lower.h"
#include "core/text/utf8.h"
#include "live/counters.h"
#include "live/delete_subtree.h"
#include "live/index_paths.h"
#include "live/lstat_entry.h"

namespace monitor_mac {

namespace {

constexpr size_t kNone = SIZE_MAX;

// One entry read from disk.
struct Actual {
  std::string raw;   // name as on disk
  std::string name;  // the index's spelling of it
  EntryMeta meta;
  bool never_entered = false;  // a folder that a scan lists but never enters
};

// One indexed child of the folder, copied out of its row (rows move when the index grows).
struct Known {
  uint32_t row;
  uint64_t frn;
  bool is_dir;
  uint64_t size;
  uint64_t alloc;
  int64_t mtime;
};

// kUnreadable: the folder exists but may not be read, and is taken as empty. kKeep: the folder
// must be left as it is.
enum class ReadResult { kRead, kUnreadable, kGone, kKeep };

// A folder that a scan lists but never enters: a system area of "/" or a pseudo file system.
bool is_system_area(int folder_fd, uint64_t folder_dev, const Actual& a, const std::string& full_path) {
  if (platform::is_never_entered_under_root(full_path)) return true;
  return a.meta.dev != folder_dev && platform::is_pseudo_file_system_at(folder_fd, a.raw.c_str());
}

// Reads the entries of the folder at `path` into `out`, in directory order.
ReadResult read_folder(const mft::VolumeIndex& index, const DiffState& state, std::string_view path,
                       std::vector<Actual>& out) {
  const std::optional<std::string_view> rest = rest_below_root(index.root, path);
  if (!rest) return ReadResult::kKeep;
  live::OpenedFolder folder = state.open_folder(index.root, *rest);
  if (folder.error == live::AccessError::kGone) return ReadResult::kGone;
  if (folder.error == live::AccessError::kUnreadable) return ReadResult::kUnreadable;
  if (!folder.ok()) return ReadResult::kKeep;

  struct stat own;
  std::vector<live::RawEntry> raw;
  if (::fstat(folder.fd.get(), &own) != 0 || !live::read_entries(folder.fd.get(), raw)) return ReadResult::kKeep;
  out.reserve(raw.size());
  for (live::RawEntry& e : raw) {
    std::optional<EntryMeta> meta = lstat_entry(folder.fd.get(), e.name.c_str());
    if (!meta) {
      if (live::classify_errno(errno) == live::AccessError::kTransient) return ReadResult::kKeep;
      continue;  // vanished meanwhile, or not visible: absent, as a scan would find it
    }
    Actual a{std::move(e.name), {}, *meta};
    a.name = text::from_utf8_lossy(a.raw);
    a.never_entered = a.meta.is_dir && is_system_area(folder.fd.get(), own.st_dev, a, child_path(path, a.name));
    out.push_back(std::move(a));
  }
  return ReadResult::kRead;
}

// A folder directly inside a cloud container: providers list their folders lazily, so one that
// is missing from a listing is kept.
bool is_cloud_provider_folder(std::string_view path) {
  for (const std::string& container : platform::cloud_containers()) {
    if (path.size() > container.size() + 1 && path.starts_with(container) && path[container.size()] == '/' &&
        path.find('/', container.size() + 1) == std::string_view::npos)
      return true;
  }
  return false;
}

std::vector<Known> known_children(const mft::VolumeIndex& index, const DiffState& state, uint64_t frn) {
  std::vector<Known> known;
  for (uint32_t row : state.children.of(frn)) {
    const mft::Entry& e = index.rows[row];
    if (e.deleted || e.parent != frn || e.frn == frn) continue;
    known.push_back({row, e.frn, e.is_dir, e.size, e.alloc, e.mtime});
  }
  return known;
}

// Pairs entries with rows, each at most once: by exact name in row order, then what is left by
// lower-case name and kind (a folder "a" gone and a file "A" come is a removal and an addition,
// not a change of kind). Returns for each entry the index of its row in `known`, or kNone.
std::vector<size_t> pair_entries(const mft::VolumeIndex& index, const std::vector<Actual>& actual,
                                 const std::vector<Known>& known) {
  std::vector<size_t> pair(actual.size(), kNone);
  std::vector<bool> taken(known.size(), false);
  auto pass = [&](auto key_of_row, auto key_of_entry) {
    std::unordered_map<std::string, std::vector<size_t>> free_rows;  // key -> rows, last first
    for (size_t k = known.size(); k-- > 0;)
      if (!taken[k]) free_rows[key_of_row(k)].push_back(k);
    if (free_rows.empty()) return;
    for (size_t i = 0; i < actual.size(); ++i) {
      if (pair[i] != kNone) continue;
      auto it = free_rows.find(key_of_entry(i));
      if (it == free_rows.end() || it->second.empty()) continue;
      pair[i] = it->second.back();
      taken[pair[i]] = true;
      it->second.pop_back();
    }
  };
  pass([&](size_t k) { return std::string(index.name(known[k].row)); }, [&](size_t i) { return actual[i].name; });
  if (std::find(pair.begin(), pair.end(), kNone) != pair.end())
    // "/" never occurs in a name, so it marks the folders' keys apart.
    pass([&](size_t k) { return std::string(index.lower_name(known[k].row)) + (known[k].is_dir ? "/" : ""); },
         [&](size_t i) { return text::lower(actual[i].name) + (actual[i].meta.is_dir ? "/" : ""); });
  return pair;
}

void remove_row(mft::VolumeIndex& index, const DiffState& state, const Known& k) {
  if (k.is_dir)
    delete_subtree_fast(index, state, k.frn);
  else
    index.apply_delete(k.frn);
}

// Adds or re-adds the entry under `parent` with `frn`; true when the index changed.
bool upsert(mft::VolumeIndex& index, DiffState& state, uint64_t frn, uint64_t parent, const Actual& a) {
  const EntryMeta& m = a.meta;
  if (!index.apply_upsert(frn, parent, a.name, m.is_dir, m.size, m.alloc, m.mtime)) return false;
  state.children.add(parent, uint32_t(index.rows.size() - 1));
  return true;
}

// A file still there under its name: takes a new size or time in place, keeping its row.
uint64_t update_file(mft::VolumeIndex& index, const Known& k, const Actual& a, const std::string& full,
                     const ChangeSink& sink) {
  const EntryMeta& m = a.meta;
  if (m.size == k.size && m.alloc == k.alloc && (m.mtime == 0 || m.mtime == k.mtime)) return 0;
  const uint32_t row = index.frn_index.find(k.frn);
  if (row == mft::FrnMap::kNone) return 0;
  mft::Entry& e = index.rows[row];
  if (e.deleted || e.is_dir || (e.size == m.size && e.alloc == m.alloc && e.mtime == m.mtime)) return 0;
  const int64_t delta = int64_t(m.alloc) - int64_t(e.alloc);
  e.size = m.size;
  e.alloc = m.alloc;
  if (m.mtime != 0) e.mtime = m.mtime;
  shift_by(index.total_bytes, delta);
  if (delta != 0) index.bump_ancestors(e.parent, delta);
  sink("~ " + full + " (" + std::to_string(m.size) + " bytes)");
  return 1;
}

struct DirDiff {
  mft::VolumeIndex& index;
  DiffState& state;
  uint64_t frn;
  const ChangeSink& sink;
  uint64_t changes = 0;

  // A new entry with a new frn, and for a folder everything below it.
  void add(const Actual& a, const std::string& full, std::string line) {
    const uint64_t fresh = state.next_frn++;
    if (!upsert(index, state, fresh, frn, a)) return;
    sink(std::move(line));
    ++changes;
    if (a.meta.is_dir) changes += add_subtree(index, state, full, fresh, sink);
  }

  // The same entry under another spelling of its name (a case-only rename).
  void rename(const Known& k, const Actual& a, const std::string& full) {
    const std::string old_path = index.path_of_frn(k.frn);
    if (!upsert(index, state, k.frn, frn, a)) return;
    sink("- " + old_path);
    sink("+ " + full);
    changes += 2;
  }

  void paired(const Known& k, const Actual& a, const std::string& full, bool recursive, PendingDirs& pending) {
    if (k.is_dir != a.meta.is_dir) {
      remove_row(index, state, k);
      add(a, full, "~ " + full + " (kind changed)");
      return;
    }
    if (index.name(k.row) != a.name) {
      rename(k, a, full);
    } else if (!k.is_dir) {
      changes += update_file(index, k, a, full, sink);
    }
    if (k.is_dir && recursive) pending.push_back({full, k.frn});
  }
};

}  // namespace

uint64_t diff_dir(mft::VolumeIndex& index, DiffState& state, std::string_view path, uint64_t frn, bool recursive,
                  PendingDirs& pending, const ChangeSink& sink) {
  std::vector<Actual> entries;
  const ReadResult read = read_folder(index, state, path, entries);
  const bool never_removed = frn == mft::kRootFrn || platform::under_cloud_provider(path);
  if (read == ReadResult::kKeep || (read != ReadResult::kRead && never_removed)) return 0;
  if (read == ReadResult::kGone) {
    sink("- " + std::string(path) + " (subtree)");
    delete_subtree_fast(index, state, frn);
    return 1;
  }

  const std::vector<Known> known = known_children(index, state, frn);
  const std::vector<size_t> pair = pair_entries(index, entries, known);
  DirDiff diff{index, state, frn, sink};

  std::vector<bool> on_disk(known.size(), false);
  for (size_t p : pair)
    if (p != kNone) on_disk[p] = true;
  for (size_t k = 0; k < known.size(); ++k) {
    if (on_disk[k]) continue;
    const std::string gone = index.path_of_frn(known[k].frn);
    if (known[k].is_dir && is_cloud_provider_folder(gone)) continue;
    remove_row(index, state, known[k]);
    sink("- " + gone);
    ++diff.changes;
  }

  for (size_t i = 0; i < entries.size(); ++i) {
    const Actual& a = entries[i];
    if (a.never_entered) continue;
    const std::string full = child_path(path, a.name);
    if (pair[i] == kNone)
      diff.add(a, full, "+ " + full);
    else
      diff.paired(known[pair[i]], a, full, recursive, pending);
  }
  return diff.changes;
}

// Depth first in directory order: a folder's line, then everything below it, then its next
// sibling - the order a recursive walk gives. Each level keeps its stat'ed listing and how far
// it got; no level keeps its folder open, so depth costs neither thread stack nor descriptors.
uint64_t add_subtree(mft::VolumeIndex& index, DiffState& state, std::string_view path, uint64_t frn,
                     const ChangeSink& sink) {
  struct Frame {
    std::string path;
    uint64_t frn;
    std::vector<Actual> entries;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::string dir, uint64_t dir_frn) {
    Frame frame{std::move(dir), dir_frn, {}};
    if (read_folder(index, state, frame.path, frame.entries) == ReadResult::kRead) stack.push_back(std::move(frame));
  };
  uint64_t added = 0;
  enter(std::string(path), frn);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Actual& a = top.entries[top.next++];
    if (a.never_entered) continue;
    std::string full = child_path(top.path, a.name);
    const uint64_t fresh = state.next_frn++;
    if (!upsert(index, state, fresh, top.frn, a)) continue;
    sink("+ " + full);
    ++added;
    if (a.meta.is_dir) enter(std::move(full), fresh);  // invalidates top and a
  }
  return added;
}

}  // namespace monitor_mac
