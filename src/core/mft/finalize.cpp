#include "core/mft/finalize.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "core/mft/flags.h"
#include "core/text/lower.h"

namespace mft {

// Friend of RawMap: takes its rows and names over without copying.
class Finisher {
 public:
  Finisher(std::string root, RawMap&& raw, std::string_view method) {
    index_.root = std::move(root);
    index_.method = std::string(method);
    index_.rows = std::move(raw.rows_);
    raw_names_ = std::move(raw.names_);
    raw = RawMap();
  }

  VolumeIndex run(Clock::time_point started, const std::vector<std::string>& excludes) {
    sort_rows();
    pack_names();
    index_.frn_index.build(index_.rows, [&](uint32_t row) { drop_duplicate(row); });
    apply_flags(index_, resolve_excluded_frns(index_, excludes));
    count_and_aggregate();
    const auto took = Clock::now() - started;
    index_.elapsed_ms = took.count() > 0 ? uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) : 0;
    return std::move(index_);
  }

 private:
  // A sort key: the first 8 bytes of the lower-case name as a big-endian number (names hold no
  // NUL, so zero padding sorts a prefix first), then the rest of the name, then the position.
  struct Key {
    uint64_t prefix;
    uint64_t lower_off;
    uint32_t lower_len;
    uint32_t pos;
  };

  std::string_view lower_of(const Key& k) const { return {lowers_.data() + k.lower_off, k.lower_len}; }

  bool less(const Key& a, const Key& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const uint32_t common = std::min(a.lower_len, b.lower_len);
    if (common > 8) {
      int c = std::memcmp(lowers_.data() + a.lower_off + 8, lowers_.data() + b.lower_off + 8, common - 8);
      if (c != 0) return c < 0;
    }
    if (a.lower_len != b.lower_len) return a.lower_len < b.lower_len;
    return a.pos < b.pos;
  }

  static uint64_t prefix_of(std::string_view s) {
    uint64_t p = 0;
    for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < s.size() ? uint8_t(s[i]) : 0);
    return p;
  }

  // Lower-cases every name once, then sorts small keys and permutes the rows in place by
  // following the permutation's cycles, so no second copy of the rows exists.
  void sort_rows() {
    std::vector<Entry>& rows = index_.rows;
    keys_.resize(rows.size());
    lowers_.reserve(raw_names_.size() + raw_names_.size() / 8);
    for (uint32_t i = 0; i < rows.size(); ++i) {
      const size_t at = lowers_.size();
      text::append_lower(raw_name(rows[i]), lowers_);
      keys_[i] = Key{0, at, uint32_t(lowers_.size() - at), i};
    }
    for (Key& k : keys_) k.prefix = prefix_of(lower_of(k));
    if (rows.size() >= 2)
      std::sort(keys_.begin(), keys_.end(), [this](const Key& a, const Key& b) { return less(a, b); });

    for (uint32_t i = 0; i < rows.size(); ++i) {
      if (keys_[i].pos == i) continue;
      const Entry first = rows[i];
      for (uint32_t j = i;;) {
        const uint32_t from = keys_[j].pos;
        keys_[j].pos = j;  // placed
        if (from == i) {
          rows[j] = first;
          break;
        }
        rows[j] = rows[from];
        j = from;
      }
    }
  }

  // Fills name_blob and name_offsets in row order; a name that is its own lower case is read
  // from the blob, the others move to the compact name arena.
  void pack_names() {
    std::vector<Entry>& rows = index_.rows;
    index_.name_offsets.reserve(rows.size());
    index_.name_blob.reserve(std::max(lowers_.size() + rows.size(), rows.size() * 16));
    for (uint32_t i = 0; i < rows.size(); ++i) {
      Entry& e = rows[i];
      const std::string_view lower = lower_of(keys_[i]);
      const std::string_view name = raw_name(e);
      const uint32_t at = uint32_t(index_.name_blob.size());
      index_.name_offsets.push_back(at);
      index_.name_blob.append(lower);
      index_.name_blob.push_back('\0');
      e.name_in_blob = lower == name;
      if (e.name_in_blob) {
        e.name_off = at;
      } else {
        e.name_off = uint32_t(index_.names.size());
        index_.names.append(name);
      }
    }
    index_.names.shrink_to_fit();
    keys_ = {};
    lowers_ = {};
    raw_names_ = {};
  }

  // A frn given twice (only a damaged cache can do that) keeps its first row; the others become
  // tombstones so that invariant 3 holds.
  void drop_duplicate(uint32_t row) { index_.rows[row].deleted = true; }

  // Counters, and each file's alloc credited to its folders, at most 129 of them. Sums gather
  // per row first (one array add per level) and move to dir_sizes once per folder.
  void count_and_aggregate() {
    VolumeIndex& ix = index_;
    const std::vector<Entry>& rows = ix.rows;
    std::vector<uint32_t> parent_row(rows.size());
    for (uint32_t i = 0; i < rows.size(); ++i) parent_row[i] = ix.frn_index.find(rows[i].parent);
    std::vector<uint64_t> below(rows.size(), 0);
    uint64_t below_root = 0;

    for (uint32_t i = 0; i < rows.size(); ++i) {
      const Entry& e = rows[i];
      if (e.deleted) continue;
      if (e.is_dir) {
        ++ix.dirs;
        continue;
      }
      ++ix.files;
      ix.total_bytes += e.alloc;
      if (e.alloc == 0) continue;
      uint64_t folder = e.parent;
      uint32_t row = parent_row[i];
      for (unsigned credited = 1;; ++credited) {
        if (folder == kRootFrn) {
          below_root += e.alloc;
          break;
        }
        if (row == FrnMap::kNone) {  // a folder outside the index still gets its entry
          ix.dir_sizes[folder] += e.alloc;
          break;
        }
        below[row] += e.alloc;
        if (credited == kMaxClimb) break;
        folder = rows[row].parent;
        row = parent_row[row];
      }
    }

    ix.dir_sizes.reserve(ix.dir_sizes.size() + ix.dirs + 1);
    if (below_root) ix.dir_sizes[kRootFrn] += below_root;
    for (uint32_t i = 0; i < rows.size(); ++i)
      if (below[i]) ix.dir_sizes[rows[i].frn] += below[i];
  }

  std::string_view raw_name(const Entry& e) const { return {raw_names_.data() + e.name_off, e.name_len}; }

  VolumeIndex index_;
  std::string raw_names_;
  std::string lowers_;
  std::vector<Key> keys_;
};

VolumeIndex finalize(std::string root, RawMap&& raw, Clock::time_point started, std::string_view method,
                     const std::vector<std::string>& excludes) {
  return Finisher(std::move(root), std::move(raw), method).run(started, excludes);
}

VolumeIndex finalize(std::string root, RawMap&& raw, Clock::time_point started, std::string_view method) {
  return finalize(std::move(root), std::move(raw), started, method, settings::excludes());
}

}  // namespace mft
