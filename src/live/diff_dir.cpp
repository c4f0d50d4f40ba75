#include "live/diff_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/coverage.h"
#include "base/path/path_rules.h"
#include "base/system_areas.h"
#include "base/text/lower.h"
#include "base/text/utf8.h"
#include "live/delete_subtree.h"
#include "live/disk_names.h"
#include "live/index_paths.h"
#include "live/linked_names.h"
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
  bool name_learned;  // the bytes of its lossy name are known: only they identify it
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

// The folder `frn` at `path` below the root, as it is opened: a lossy spelling may stand for
// several folders, so such a path is composed of the names on disk of its rows.
std::optional<std::string> rest_to_open(const mft::VolumeIndex& index, const DiffState& state,
                                        std::string_view path, uint64_t frn) {
  if (may_be_lossy(path)) return disk_rest_of(index, state, frn);
  const std::optional<paths::Below> place = place_in_index(index.root, path);
  if (!place) return std::nullopt;
  return std::string(place->rest);
}

// Reads the entries of the folder `frn` at `path` into `out`, in directory order, and with
// `own_mtime` the folder's own time.
ReadResult read_folder(const mft::VolumeIndex& index, const DiffState& state, std::string_view path, uint64_t frn,
                       std::vector<Actual>& out, int64_t* own_mtime = nullptr) {
  const std::optional<std::string> rest = rest_to_open(index, state, path, frn);
  if (!rest) return ReadResult::kKeep;
  live::OpenedFolder folder = state.open_folder(index.root, *rest);
  if (folder.error == live::AccessError::kGone) return ReadResult::kGone;
  if (folder.error == live::AccessError::kUnreadable) return ReadResult::kUnreadable;
  if (!folder.ok()) return ReadResult::kKeep;

  struct stat own;
  std::vector<live::RawEntry> raw;
  if (::fstat(folder.fd.get(), &own) != 0 || !live::read_entries(folder.fd.get(), raw)) return ReadResult::kKeep;
  if (own_mtime) *own_mtime = file_time_ms(own.st_mtim.tv_sec, own.st_mtim.tv_nsec);
  out.reserve(raw.size());
  for (live::RawEntry& e : raw) {
    std::optional<EntryMeta> meta = lstat_entry(folder.fd.get(), e.name.c_str());
    if (!meta) {
      if (live::classify_errno(errno) == live::AccessError::kTransient) return ReadResult::kKeep;
      continue;  // vanished meanwhile, or not visible: absent, as a scan would find it
    }
    Actual a{std::move(e.name), {}, *meta};
    a.name = text::from_utf8_lossy(a.raw);
    a.never_entered = a.meta.is_dir && is_system_area(folder.fd.get(), own.st_dev, a, paths::joined(path, a.name));
    out.push_back(std::move(a));
  }
  return ReadResult::kRead;
}

// A folder directly inside a cloud container: providers list their folders lazily, so one that
// is missing from a listing is kept.
bool is_cloud_provider_folder(std::string_view path) {
  const std::string_view parent = paths::parent_of(path);
  for (const std::string& container : platform::cloud_containers())
    if (parent == container) return true;
  return false;
}

std::vector<Known> known_children(const mft::VolumeIndex& index, const DiffState& state, uint64_t frn) {
  std::vector<Known> known;
  for (uint32_t row : state.children.of(frn)) {
    const mft::Entry& e = index.rows[row];
    if (e.deleted || e.parent != frn || e.frn == frn) continue;
    known.push_back({row, e.frn, e.is_dir, knows_disk_name(state, e.frn), e.size, e.alloc, e.mtime});
  }
  return known;
}

// For each entry the index of its row in `known`, or kNone; `uncertain` marks an entry whose row
// was one of several that its lossy spelling fits, so which one it is was a guess.
struct Pairing {
  std::vector<size_t> row;
  std::vector<bool> uncertain;
};

// What a pass does with a key that more than one free row or unpaired entry has.
enum class Shared {
  kInOrder,    // pairs them in row order and directory order: the key is the identity
  kGuessed,    // so too, marking each entry so paired as uncertain
  kNotPaired,  // leaves them all: which is which is unknown, so each is removed and added
};

// Pairs entries with rows, each at most once: by exact name on disk in row order; then entries
// whose name is not UTF-8 with rows spelled alike whose bytes were never learned (rows of a scan);
// then what is left by lower-case name and kind (a folder "a" gone and a file "A" come is a
// removal and an addition, not a change of kind), only where one row and one entry fold alike:
// with rows Qx and QX gone and qx and qX come, pairing in order could give a folder's row the
// other folder's listing. A row whose bytes were learned is only ever paired by them: another
// name that decodes alike is another entry.
Pairing pair_entries(const mft::VolumeIndex& index, const DiffState& state, const std::vector<Actual>& actual,
                     const std::vector<Known>& known) {
  Pairing out{std::vector<size_t>(actual.size(), kNone), std::vector<bool>(actual.size(), false)};
  std::vector<size_t>& pair = out.row;
  std::vector<bool> taken(known.size(), false);
  // key_of_row gives none for a row that takes no part; key_of_entry likewise for an entry.
  auto pass = [&](auto key_of_row, auto key_of_entry, Shared shared) {
    struct Fit {
      std::vector<size_t> rows;  // free rows with the key, last first
      size_t fitting = 0;        // free rows and unpaired entries with the key
    };
    std::unordered_map<std::string, Fit> fits;
    for (size_t k = known.size(); k-- > 0;)
      if (!taken[k])
        if (std::optional<std::string> key = key_of_row(k)) {
          Fit& fit = fits[std::move(*key)];
          fit.rows.push_back(k);
          ++fit.fitting;
        }
    if (fits.empty()) return;
    std::vector<std::pair<size_t, Fit*>> candidates;  // unpaired entries whose key a free row has
    for (size_t i = 0; i < actual.size(); ++i) {
      if (pair[i] != kNone) continue;
      const std::optional<std::string> key = key_of_entry(i);
      if (!key) continue;
      auto it = fits.find(*key);
      if (it == fits.end()) continue;
      ++it->second.fitting;
      candidates.emplace_back(i, &it->second);
    }
    for (const auto& [i, fit] : candidates) {
      const bool alone = fit->fitting == 2;  // one row and one entry
      if (fit->rows.empty() || (shared == Shared::kNotPaired && !alone)) continue;
      pair[i] = fit->rows.back();
      taken[pair[i]] = true;
      fit->rows.pop_back();
      out.uncertain[i] = shared == Shared::kGuessed && !alone;
    }
  };
  using Key = std::optional<std::string>;
  pass([&](size_t k) -> Key { return std::string(disk_name(index, state, index.rows[known[k].row])); },
       [&](size_t i) -> Key { return actual[i].raw; }, Shared::kInOrder);
  auto unpaired = [&] { return std::find(pair.begin(), pair.end(), kNone) != pair.end(); };
  const bool any_lossy = std::any_of(actual.begin(), actual.end(), [](const Actual& a) { return a.raw != a.name; });
  if (any_lossy && unpaired())
    pass([&](size_t k) -> Key { return known[k].name_learned ? Key() : std::string(index.name(known[k].row)); },
         [&](size_t i) -> Key { return actual[i].raw != actual[i].name ? actual[i].name : Key(); }, Shared::kGuessed);
  if (unpaired())
    // "/" never occurs in a name, so it marks the folders' keys apart.
    pass(
        [&](size_t k) -> Key {
          if (known[k].name_learned) return Key();
          return std::string(index.lower_name(known[k].row)) + (known[k].is_dir ? "/" : "");
        },
        [&](size_t i) -> Key { return text::lower(actual[i].name) + (actual[i].meta.is_dir ? "/" : ""); },
        Shared::kNotPaired);
  return out;
}

// A folder's row takes the time the disk gives it (a change of its entries moves it; so may a
// program setting it), without a line: the lines tell of entries, and a time of 0 says nothing.
void take_folder_time(mft::VolumeIndex& index, uint64_t frn, int64_t mtime) {
  const uint32_t row = index.frn_index.find(frn);
  if (mtime == 0 || row == mft::FrnMap::kNone) return;
  mft::Entry& e = index.rows[row];
  if (e.deleted || !e.is_dir || e.mtime == mtime) return;
  e.mtime = mtime;
  index.note_change();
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
  learn_disk_name(state, frn, a.raw, a.name);
  note_links(index, frn, m);
  return true;
}

// Whether a change of this entry gets its line (diff_state.h: the unreported file).
bool reported(const DiffState& state, const EntryMeta& m) {
  return state.unreported != FileIdentity{m.dev, m.ino};
}

// A file still there under its name: takes a new size or time in place, keeping its row, and
// so do the other names of the file (linked_names.h).
uint64_t update_file(mft::VolumeIndex& index, const DiffState& state, const Known& k, const Actual& a,
                     const std::string& full, const ChangeSink& sink) {
  const EntryMeta& m = a.meta;
  if (m.size == k.size && m.alloc == k.alloc && (m.mtime == 0 || m.mtime == k.mtime)) return 0;
  if (!index.apply_file_values(k.frn, m.size, m.alloc, m.mtime)) return 0;
  const ChangeSink quiet = [](std::string) {};
  const ChangeSink& lines = reported(state, m) ? sink : quiet;
  lines("~ " + full + " (" + std::to_string(m.size) + " bytes)");
  return 1 + follow_other_names(index, state, k.frn, m, lines);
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
    if (reported(state, a.meta)) sink(std::move(line));
    ++changes;
    if (a.meta.is_dir) changes += add_subtree(index, state, full, fresh, sink);
  }

  // The same entry under another spelling of its name (a case-only rename).
  void rename(const Known& k, const Actual& a, const std::string& full) {
    const std::string old_path = index.path_of_frn(k.frn);
    if (!upsert(index, state, k.frn, frn, a)) return;
    if (reported(state, a.meta)) {
      sink("- " + old_path);
      sink("+ " + full);
    }
    changes += 2;
  }

  // An indexed entry that is no longer there.
  void remove(const Known& k) {
    const std::string gone = index.path_of_frn(k.frn);
    if (k.is_dir && is_cloud_provider_folder(gone)) return;
    remove_row(index, state, k);
    sink("- " + gone);
    ++changes;
  }

  // A folder that a scan lists but no longer enters (a pseudo file system or an automount point
  // was mounted on it): it keeps no content.
  void empty(const Known& k) {
    if (k.is_dir)
      for (const Known& child : known_children(index, state, k.frn)) remove(child);
  }

  void paired(const Known& k, const Actual& a, const std::string& full, bool recursive, PendingDirs& pending) {
    learn_disk_name(state, k.frn, a.raw, a.name);
    if (k.is_dir != a.meta.is_dir) {
      remove_row(index, state, k);
      add(a, full, "~ " + full + " (kind changed)");
      return;
    }
    if (index.name(k.row) != a.name) {
      rename(k, a, full);
    } else if (!k.is_dir) {
      note_links(index, k.frn, a.meta);
      changes += update_file(index, state, k, a, full, sink);
    } else {
      take_folder_time(index, k.frn, a.meta.mtime);
    }
    if (k.is_dir && recursive) pending.push_back({full, k.frn});
  }
};

}  // namespace

uint64_t diff_dir(mft::VolumeIndex& index, DiffState& state, std::string_view path, uint64_t frn, bool recursive,
                  PendingDirs& pending, const ChangeSink& sink) {
  std::vector<Actual> entries;
  int64_t own_mtime = 0;
  const ReadResult read = read_folder(index, state, path, frn, entries, &own_mtime);
  const bool never_removed = frn == mft::kRootFrn || platform::under_cloud_provider(path);
  if (read == ReadResult::kKeep || (read != ReadResult::kRead && never_removed)) return 0;
  if (read == ReadResult::kGone) {
    sink("- " + std::string(path) + " (subtree)");
    delete_subtree_fast(index, state, frn);
    return 1;
  }

  take_folder_time(index, frn, own_mtime);
  const std::vector<Known> known = known_children(index, state, frn);
  const Pairing pairing = pair_entries(index, state, entries, known);
  const std::vector<size_t>& pair = pairing.row;
  DirDiff diff{index, state, frn, sink};

  std::vector<bool> on_disk(known.size(), false);
  for (size_t p : pair)
    if (p != kNone) on_disk[p] = true;
  for (size_t k = 0; k < known.size(); ++k)
    if (!on_disk[k]) diff.remove(known[k]);

  for (size_t i = 0; i < entries.size(); ++i) {
    const Actual& a = entries[i];
    if (a.never_entered) {
      if (pair[i] != kNone) {
        diff.empty(known[pair[i]]);
        take_folder_time(index, known[pair[i]].frn, a.meta.mtime);
      }
      continue;
    }
    const std::string full = paths::joined(path, a.name);
    if (pair[i] == kNone)
      diff.add(a, full, "+ " + full);
    else
      // A guessed folder is read whole, so that whichever row it took ends up with its content.
      diff.paired(known[pair[i]], a, full, recursive || pairing.uncertain[i], pending);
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
    if (read_folder(index, state, frame.path, frame.frn, frame.entries) == ReadResult::kRead)
      stack.push_back(std::move(frame));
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
    std::string full = paths::joined(top.path, a.name);
    const uint64_t fresh = state.next_frn++;
    if (!upsert(index, state, fresh, top.frn, a)) continue;
    if (reported(state, a.meta)) sink("+ " + full);
    ++added;
    if (a.meta.is_dir) enter(std::move(full), fresh);  // invalidates top and a
  }
  return added;
}

}  // namespace monitor_mac
