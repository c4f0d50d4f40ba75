#include "features/analysis/space/map_tree.h"

#include <algorithm>
#include <atomic>

#include "core/mft/tree_levels.h"

namespace space {

namespace {

// While the folders are found, by_row_ holds for a row that a climb has reached its mark: the
// high bit and what is above it (a row, kAboveRoot or kAboveBroken), so that numbering the
// folders needs no second lookup of their parents. kClaimed holds the place meanwhile. Rows and
// node numbers stay below the high bit: an index of 48-byte rows never holds 2^31 of them.
constexpr uint32_t kMarkBit = 0x8000'0000;
constexpr uint32_t kAboveRoot = 0x7fff'fffc;
constexpr uint32_t kAboveBroken = 0x7fff'fffb;
constexpr uint32_t kClaimed = MapTree::kNone - 1;
static_assert((kMarkBit | kAboveRoot) < kClaimed && kAboveBroken < kAboveRoot);

// The tree lives for one request: its arrays take small pages (see huge_page_allocator.h).
constexpr util::huge_pages::Pages kPages = util::huge_pages::Pages::kSmall;

// Bytes of names reserved per node, about what a name takes.
constexpr size_t kNameBytes = 16;

// The passes over nodes read and write rows and folders scattered over arrays far larger than a
// cache, and an atomic update waits for its cache line before the next one may start. So they
// run pipelined: `near` asks for what node i will need kAhead nodes before `visit` handles it,
// and `far` for what `near` will read, kAhead nodes earlier still.
constexpr size_t kAhead = 16;

template <typename Far, typename Near, typename Visit>
void pipelined(size_t begin, size_t end, Far&& far, Near&& near, Visit&& visit) {
  for (size_t i = begin; i < end + 2 * kAhead; ++i) {
    if (i < end) far(i);
    if (i >= begin + kAhead && i - kAhead < end) near(i - kAhead);
    if (i >= begin + 2 * kAhead) visit(i - 2 * kAhead);
  }
}

template <typename Near, typename Visit>
void pipelined(size_t begin, size_t end, Near&& near, Visit&& visit) {
  pipelined(begin, end, [](size_t) {}, near, visit);
}

void prefetch_write(const void* at) { __builtin_prefetch(at, 1); }

// A child with its size, so that ordering reads each size once.
struct Placed {
  uint64_t size;
  uint32_t id;
};

// The children in `placed` written to their run largest first, equal sizes by node number.
void sort_into(std::span<uint32_t> run, std::vector<Placed>& placed) {
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.size != b.size ? a.size > b.size : a.id < b.id; });
  for (size_t i = 0; i < run.size(); ++i) run[i] = placed[i].id;
}

bool is_mark(uint32_t value) { return value != MapTree::kNone && value != kClaimed && (value & kMarkBit); }

template <typename T>
std::atomic_ref<T> shared(T& value) {
  return std::atomic_ref<T>(value);
}

}  // namespace

MapTree::MapTree(const mft::VolumeIndex& index, std::span<const std::pair<uint32_t, uint64_t>> files,
                 unsigned max_climb, unsigned threads)
    : index_(&index), threads_(threads), files_(files.size()), root_path_(index.root) {
  claim_files(files);
  mark_folders();
  number_folders();
  fill_nodes(files);
  const bool summed = !link_children() && sum_children_first() <= max_climb;
  if (!summed) {
    climb_each_file(max_climb);
    link_children();
  }
  order_children(summed);
  by_row_ = {};
  row_of_node_ = {};
  above_ = {};
  up_ = {};
  waiting_ = {};
  index_ = nullptr;
}

std::string_view MapTree::name(uint32_t id) const {
  if (id == kRoot) return root_path_;
  const std::string& names = names_[id / mft::kSliceRows];
  const size_t next = id + 1;
  const size_t end = next % mft::kSliceRows != 0 && next < name_at_.size() ? name_at_[next] : names.size();
  return std::string_view(names).substr(name_at_[id], end - name_at_[id]);
}

uint32_t MapTree::above(uint32_t row) const {
  const uint64_t parent = index_->rows[row].parent;
  if (parent == mft::kRootFrn) return kAboveRoot;
  const uint32_t found = index_->frn_index.find(parent);
  return found == mft::FrnMap::kNone ? kAboveBroken : found;
}

// File i is node 1 + i; a row given twice belongs to its first file, the later ones stay empty.
void MapTree::claim_files(std::span<const std::pair<uint32_t, uint64_t>> files) {
  by_row_ = util::BigArray<uint32_t>(index_->rows.size(), kPages);
  mft::for_slices(by_row_.size(), threads_, [&](size_t begin, size_t end) {
    std::fill(by_row_.begin() + begin, by_row_.begin() + end, kNone);
  });
  // The folders come after the files: room for as many as the index holds, most likely enough.
  row_of_node_.reserve(1 + files.size() + index_->dirs);
  above_.reserve(1 + files.size() + index_->dirs);
  row_of_node_.assign(1 + files.size(), kNone);
  above_.assign(1 + files.size(), kAboveBroken);
  mft::for_slices(files.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const uint32_t id = uint32_t(1 + i);
      std::atomic_ref<uint32_t> owner = shared(by_row_[files[i].first]);
      for (uint32_t seen = owner.load(std::memory_order_relaxed);
           id < seen && !owner.compare_exchange_weak(seen, id, std::memory_order_relaxed);) {
      }
    }
  });
  mft::for_slices(files.size(), threads_, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      if (by_row_[files[i].first] == 1 + i) row_of_node_[1 + i] = files[i].first;
  });
}

// Each file climbs until it meets a row already claimed by a file or by another climb, so every
// folder row is climbed from once. A row seen claimed is not written, so that the cache line of
// a folder that many climbs meet stays shared among the threads. The files of a slice claim the
// folders above them first; then the folders claimed climb on in the order claimed, each a few
// places behind the rows fetched for it, until every one holds its mark.
void MapTree::mark_folders() {
  mft::for_slices(row_of_node_.size(), threads_, [&](size_t begin, size_t end) {
    std::vector<uint32_t> claimed;  // folder rows claimed by this slice, in the order claimed
    const auto claim = [&](uint32_t row) {
      if (row >= kAboveBroken) return;
      uint32_t expected = kNone;
      std::atomic_ref<uint32_t> slot = shared(by_row_[row]);
      if (slot.load(std::memory_order_relaxed) == kNone &&
          slot.compare_exchange_strong(expected, kClaimed, std::memory_order_relaxed))
        claimed.push_back(row);
    };
    pipelined(
        begin, end,
        [&](size_t id) {
          if (row_of_node_[id] != kNone) index_->frn_index.prefetch(index_->rows[row_of_node_[id]].parent);
        },
        [&](size_t id) {
          if (row_of_node_[id] == kNone) return;
          const uint32_t row = above_[id] = above(row_of_node_[id]);
          if (row < kAboveBroken) __builtin_prefetch(&by_row_[row]);
        },
        [&](size_t id) {
          if (row_of_node_[id] != kNone) claim(above_[id]);
        });
    for (size_t i = 0; i < claimed.size(); ++i) {
      if (i + 2 * kAhead < claimed.size()) __builtin_prefetch(&index_->rows[claimed[i + 2 * kAhead]]);
      if (i + kAhead < claimed.size()) index_->frn_index.prefetch(index_->rows[claimed[i + kAhead]].parent);
      const uint32_t row = claimed[i];
      const uint32_t next = above(row);
      shared(by_row_[row]).store(kMarkBit | next, std::memory_order_relaxed);
      claim(next);
    }
  });
}

// The marked rows become nodes after the files, in row order: one pass counts, one numbers.
void MapTree::number_folders() {
  const size_t rows = by_row_.size();
  const size_t slices = (rows + mft::kSliceRows - 1) / mft::kSliceRows;
  std::vector<uint32_t> first(slices + 1, 0);
  mft::for_slices(rows, threads_, [&](size_t begin, size_t end) {
    first[begin / mft::kSliceRows + 1] = uint32_t(std::count_if(by_row_.begin() + begin, by_row_.begin() + end, is_mark));
  });
  first[0] = uint32_t(row_of_node_.size());
  for (size_t slice = 1; slice <= slices; ++slice) first[slice] += first[slice - 1];
  row_of_node_.resize(first[slices], kNone);
  above_.resize(first[slices]);
  mft::for_slices(rows, threads_, [&](size_t begin, size_t end) {
    uint32_t id = first[begin / mft::kSliceRows];
    for (size_t row = begin; row < end; ++row) {
      if (!is_mark(by_row_[row])) continue;
      above_[id] = by_row_[row] & ~kMarkBit;
      by_row_[row] = id;
      row_of_node_[id++] = uint32_t(row);
    }
  });
}

// Every node's fields from its row and its folder's node, and its name appended to the names of
// its slice (name() finds them by the same slices).
void MapTree::fill_nodes(std::span<const std::pair<uint32_t, uint64_t>> files) {
  const size_t n = row_of_node_.size();
  frn_ = util::BigArray<uint64_t>(n, kPages);
  mtime_ = util::BigArray<int64_t>(n, kPages);
  size_ = util::BigArray<uint64_t>(n, kPages);
  nodes_below_ = util::BigArray<uint32_t>(n, kPages);
  up_ = util::BigArray<uint32_t>(n, kPages);
  name_at_ = util::BigArray<uint32_t>(n, kPages);
  children_at_ = util::BigArray<uint32_t>(n + 1, kPages);
  children_at_[n] = 0;
  names_.assign((n + mft::kSliceRows - 1) / mft::kSliceRows, std::string());
  mft::for_slices(n, threads_, [&](size_t begin, size_t end) {
    std::string& names = names_[begin / mft::kSliceRows];
    names.reserve((end - begin) * kNameBytes);
    pipelined(
        begin, end,
        [&](size_t id) {
          if (above_[id] < kAboveBroken) __builtin_prefetch(&by_row_[above_[id]]);
        },
        [&](size_t id) {
          const uint32_t row = row_of_node_[id];
          children_at_[id] = 0;
          nodes_below_[id] = 0;
          name_at_[id] = uint32_t(names.size());
          if (row == kNone) {  // the root (whose name is kept apart) or a file given twice
            frn_[id] = id == kRoot ? mft::kRootFrn : 0;
            mtime_[id] = 0;
            size_[id] = 0;
            up_[id] = kNone;
            return;
          }
          const mft::Entry& e = index_->rows[row];
          frn_[id] = e.frn;
          mtime_[id] = e.mtime;
          size_[id] = id <= files.size() ? files[id - 1].second : 0;
          up_[id] = above_[id] == kAboveRoot ? kRoot : above_[id] == kAboveBroken ? kNone : by_row_[above_[id]];
          names.append(index_->name(e));
        });
  });
}

// Every node under its folder, in no order yet: the children of each folder are counted (in
// children_at_, which starts at 0), given their runs, and each takes the last free place of its
// folder's run. Each step is a pass of its own, since an atomic update waits for every write
// before it. Returns whether a file has nodes below it.
bool MapTree::link_children() {
  const size_t n = up_.size();
  std::atomic<bool> files_hold_nodes = false;
  mft::for_slices(n, threads_, [&](size_t begin, size_t end) {
    pipelined(begin, end, [&](size_t id) {
      if (up_[id] != kNone) prefetch_write(&children_at_[up_[id]]);
    }, [&](size_t id) {
      if (up_[id] == kNone) return;
      shared(children_at_[up_[id]]).fetch_add(1, std::memory_order_relaxed);
      if (is_file(up_[id])) files_hold_nodes.store(true, std::memory_order_relaxed);
    });
  });
  // Here each node's entry becomes the end of its run, and the one past the last node the end of all.
  uint32_t at = 0;
  for (size_t id = 0; id < n; ++id) children_at_[id] = at += children_at_[id];
  children_at_[n] = at;
  // The rows above the nodes are no longer needed: their array holds the places.
  std::vector<uint32_t>& place = above_;
  mft::for_slices(n, threads_, [&](size_t begin, size_t end) {
    pipelined(begin, end, [&](size_t id) {
      if (up_[id] != kNone) prefetch_write(&children_at_[up_[id]]);
    }, [&](size_t id) {
      if (up_[id] != kNone) place[id] = shared(children_at_[up_[id]]).fetch_sub(1, std::memory_order_relaxed) - 1;
    });
  });
  ordered_ = util::BigArray<uint32_t>(at, kPages);
  mft::for_slices(n, threads_, [&](size_t begin, size_t end) {
    for (size_t id = begin; id < end; ++id)
      if (up_[id] != kNone) ordered_[place[id]] = uint32_t(id);
  });
  return files_hold_nodes;
}

// With no file holding nodes below it, the nodes without children are the files. Each folder
// first sums the files among its children and counts the folders among them (and when it holds
// files only, orders them while their sizes are at hand); then,
// from every folder without folders below it: a folder hands its bytes and its height (the most
// folders below it, a file's folder counting 1) to its own folder, and the child that hands in
// last (the folder's count of waiting folders reaching 0) goes on with that folder, whose sum is
// then complete. A chain that never reaches the root (a loop in a damaged index) stops short and
// stays outside the tree. Returns the root's height: the most folders above any file on show.
uint32_t MapTree::sum_children_first() {
  const size_t n = up_.size();
  waiting_ = util::BigArray<Waiting>(n - files_, kPages);
  mft::for_slices(n, threads_, [&](size_t begin, size_t end) {
    std::vector<Placed> placed;
    for (size_t id = begin; id < end; ++id) {
      if (is_file(uint32_t(id))) continue;
      const std::span<uint32_t> run = run_of(uint32_t(id));
      uint64_t bytes = 0;
      uint32_t folders = 0;
      placed.clear();
      for (const uint32_t child : run) {
        if (!is_file(child)) {
          ++folders;
          continue;
        }
        bytes += size_[child];
        placed.push_back({size_[child], child});
      }
      size_[id] = bytes;
      nodes_below_[id] = uint32_t(run.size());
      waiting(uint32_t(id)) = {folders, run.size() > folders ? 1u : 0u};
      if (folders == 0) sort_into(run, placed);
    }
  });
  mft::for_slices(n, threads_, [&](size_t begin, size_t end) {
    for (size_t leaf = begin; leaf < end; ++leaf) {
      if (is_file(uint32_t(leaf))) continue;
      const std::span<const uint32_t> children = below(uint32_t(leaf));
      if (!std::all_of(children.begin(), children.end(), [&](uint32_t child) { return is_file(child); })) continue;
      uint32_t height = waiting(uint32_t(leaf)).height;
      for (uint32_t id = uint32_t(leaf); up_[id] != kNone;) {
        const uint32_t up = up_[id];
        shared(size_[up]).fetch_add(shared(size_[id]).load(std::memory_order_relaxed), std::memory_order_relaxed);
        shared(nodes_below_[up]).fetch_add(shared(nodes_below_[id]).load(std::memory_order_relaxed),
                                           std::memory_order_relaxed);
        std::atomic_ref<uint32_t> above_height = shared(waiting(up).height);
        for (uint32_t seen = above_height.load(std::memory_order_relaxed);
             height + 1 > seen && !above_height.compare_exchange_weak(seen, height + 1, std::memory_order_relaxed);) {
        }
        if (shared(waiting(up).children).fetch_sub(1, std::memory_order_acq_rel) != 1) break;
        id = up;
        height = above_height.load(std::memory_order_relaxed);
      }
    }
  });
  return waiting(kRoot).height;
}

// A file gives its bytes to its folder (visit 1) and to the folders above it, at most max_climb;
// only the nodes that a climb passes stay linked to their folders, to be linked anew. A file
// passed on the way keeps its own size.
void MapTree::climb_each_file(unsigned max_climb) {
  std::fill(size_.begin() + files_ + 1, size_.end(), 0);
  size_[kRoot] = 0;
  std::fill(nodes_below_.begin(), nodes_below_.end(), 0);
  std::vector<bool> linked(size_.size());
  for (uint32_t file = 1; file <= files_; ++file) {
    if (row_of_node_[file] == kNone) continue;  // a row given twice
    uint32_t current = file;
    for (unsigned visited = 1; visited <= max_climb && up_[current] != kNone; ++visited) {
      const uint32_t folder = up_[current];
      linked[current] = true;
      if (!is_file(folder)) size_[folder] += size_[file];
      ++nodes_below_[folder];
      current = folder;
    }
  }
  std::fill(children_at_.begin(), children_at_.end(), 0);
  for (size_t id = 0; id < up_.size(); ++id)
    if (!linked[id]) up_[id] = kNone;
}

// Each folder's children largest first; but for those that hold files only, when the sum has
// ordered them.
void MapTree::order_children(bool files_only_ordered) {
  mft::for_slices(up_.size(), threads_, [&](size_t begin, size_t end) {
    std::vector<Placed> placed;
    for (size_t id = begin; id < end; ++id) {
      const std::span<uint32_t> run = run_of(uint32_t(id));
      if (run.size() < 2) continue;
      if (files_only_ordered && std::all_of(run.begin(), run.end(), [&](uint32_t child) { return is_file(child); }))
        continue;
      placed.clear();
      for (const uint32_t child : run) placed.push_back({size_[child], child});
      sort_into(run, placed);
    }
  });
}

}  // namespace space
