#include "core/query/execute.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/query/anchor.h"
#include "core/query/blob_scan.h"
#include "core/query/glob.h"
#include "core/query/path_filter.h"
#include "core/query/row_parts.h"
#include "core/query/substring_finder.h"

namespace query {

namespace {

using mft::Entry;

// A bounded run looks for rows in waves of ranges of about this many name bytes each, the first
// wave one range and each next twice the last: a common term fills the limit from the first
// slices of the blob, while a rare one still reaches the rest, on several threads once a wave is
// large enough to be worth them.
constexpr size_t kWaveRangeBytes = size_t{64} << 10;

// One alternative of an OR group: a wildcard pattern against the whole name, else a substring.
// Either way the finder's needle is the piece's text.
struct Piece {
  explicit Piece(const std::string& text) : is_glob(has_wildcard(text)), finder(text) {}
  bool matches(std::string_view name) const {
    return is_glob ? glob_match(finder.needle(), name) : finder.occurs_in(name);
  }
  bool is_glob;
  SubstringFinder finder;
};

bool all_occur_in(const std::vector<SubstringFinder>& finders, std::string_view text) {
  for (const SubstringFinder& f : finders)
    if (!f.occurs_in(text)) return false;
  return true;
}

// Everything prepared once per call: the matchers, the extension patterns and the anchor.
// Immutable once built, so every part of a split run shares one Plan. The filters run in the
// order of their cost: flags, size, time, the name, and last the full path.
class Plan {
 public:
  Plan(const mft::VolumeIndex& index, const Spec& spec)
      : index_(index), spec_(spec), path_filter_(index, spec.path_terms, spec.not_terms) {
    const std::optional<std::string> anchor = choose_anchor(spec);
    if (anchor) anchor_.emplace(*anchor);
    // The anchor stands for a term only when it came from one: the extension anchor ends in
    // NUL and must not swallow a term that holds NUL (which matches nothing).
    const bool anchor_is_term = anchor && std::find(spec.terms.begin(), spec.terms.end(), *anchor) != spec.terms.end() &&
                                anchor->find('\0') == std::string::npos;
    for (const std::string& term : spec.terms)
      if (!anchor_is_term || term != *anchor) terms_.emplace_back(term);
    for (const std::string& ext : spec.exts) ext_patterns_.push_back("." + ext);
    for (const auto& group : spec.or_groups) or_groups_.emplace_back(group.begin(), group.end());
  }

  // Appends the rows of range that pass every filter but the path filter.
  void scan(RowRange range, std::vector<uint32_t>& out) const {
    auto take = [&](uint32_t row) {
      if (passes_all_but_path(row)) out.push_back(row);
    };
    if (anchor_) {
      for_each_row_containing(index_, *anchor_, range, take);
    } else {
      for (uint32_t row = range.begin; row < range.end; ++row) take(row);
    }
  }

  const PathFilter& path_filter() const { return path_filter_; }

 private:
  bool passes_all_but_path(uint32_t row) const {
    const Entry& e = index_.rows[row];
    return passes_flags(e) && passes_size(row) && passes_time(e) && passes_name(index_.lower_name(row));
  }

  bool passes_flags(const Entry& e) const {
    if (e.deleted || e.excluded) return false;
    if (e.system && !spec_.include_system) return false;
    const bool wants_one_kind = spec_.kind == kKindFiles || spec_.kind == kKindFolders;
    return !wants_one_kind || e.is_dir == (spec_.kind == kKindFolders);
  }

  bool passes_size(uint32_t row) const {
    if (!spec_.size_min && !spec_.size_max) return true;
    const uint64_t size = effective_size(index_, row, spec_.size_on_disk);
    return !(spec_.size_min && size <= *spec_.size_min) && !(spec_.size_max && size >= *spec_.size_max);
  }

  bool passes_time(const Entry& e) const {
    if (!spec_.mtime_min && !spec_.mtime_max) return true;
    if (e.mtime == 0) return false;  // unknown: no time bound can hold
    return !(spec_.mtime_min && e.mtime < *spec_.mtime_min) && !(spec_.mtime_max && e.mtime >= *spec_.mtime_max);
  }

  bool passes_name(std::string_view name) const {
    if (!ext_patterns_.empty() && !has_extension(name)) return false;
    if (!all_occur_in(terms_, name)) return false;
    for (const std::string& glob : spec_.globs)
      if (!glob_match(glob, name)) return false;
    for (const std::vector<Piece>& group : or_groups_)
      if (!any_piece_matches(group, name)) return false;
    return true;
  }

  bool has_extension(std::string_view name) const {
    // The last byte first: it rejects most names without a call to memcmp.
    for (const std::string& pattern : ext_patterns_)
      if (name.size() > pattern.size() && name.back() == pattern.back() && name.ends_with(pattern)) return true;
    return false;
  }

  static bool any_piece_matches(const std::vector<Piece>& group, std::string_view name) {
    for (const Piece& piece : group)
      if (piece.matches(name)) return true;
    return false;
  }

  const mft::VolumeIndex& index_;
  const Spec& spec_;
  std::optional<SubstringFinder> anchor_;
  std::vector<SubstringFinder> terms_;  // the terms whose text differs from the anchor's
  std::vector<std::string> ext_patterns_;
  std::vector<std::vector<Piece>> or_groups_;
  PathFilter path_filter_;
};

// Runs the plan over the given ranges on at most `threads` threads, appending in range order.
void run_ranges(const Plan& plan, std::span<const RowRange> ranges, size_t threads, std::vector<uint32_t>& out) {
  auto scan = [&](RowRange range, std::vector<uint32_t>& list) { plan.scan(range, list); };
  const PathFilter& path_filter = plan.path_filter();
  if (!path_filter.has_terms()) {
    collect_parts(ranges, threads, scan, out);
    return;
  }

  // The path filter costs far more per row than a name test, and the rows that reach it cluster
  // where names share a term, so it gets a split of its own: by count of rows, one slice per
  // thread, each keeping the answers for the folders it meets.
  std::vector<uint32_t> named;
  collect_parts(ranges, threads, scan, named);
  const std::vector<RowRange> slices = split_count(named.size(), threads);
  collect_parts(slices, threads, [&](RowRange slice, std::vector<uint32_t>& list) {
    PathFilter::Folders folders(slice.end - slice.begin);
    for (uint32_t i = slice.begin; i < slice.end; ++i)
      if (path_filter.passes(named[i], folders)) list.push_back(named[i]);
  }, out);
}

}  // namespace

void execute_on_threads(const mft::VolumeIndex& index, const Spec& spec, std::vector<uint32_t>& out,
                        size_t threads) {
  run_ranges(Plan(index, spec), ranges_for_threads(index, threads), threads, out);
}

void execute_first(const mft::VolumeIndex& index, const Spec& spec, size_t limit, std::vector<uint32_t>& out) {
  const size_t start = out.size();
  const Plan plan(index, spec);
  const std::vector<RowRange> ranges = split_rows(index, index.name_blob.size() / kWaveRangeBytes + 1);
  const std::span<const RowRange> all(ranges);
  for (size_t begin = 0, wave = 1; begin < all.size() && out.size() - start < limit; begin += wave, wave *= 2) {
    const std::span<const RowRange> part = all.subspan(begin, std::min(wave, all.size() - begin));
    const size_t bytes = blob_slice(index, {part.front().begin, part.back().end}).size();
    run_ranges(plan, part, threads_for_blob(bytes), out);
  }
  if (out.size() - start > limit) out.resize(start + limit);
}

void execute(const mft::VolumeIndex& index, const Spec& spec, std::vector<uint32_t>& out) {
  execute_on_threads(index, spec, out, threads_for_blob(index.name_blob.size()));
}

uint64_t effective_size(const mft::VolumeIndex& index, uint32_t row, bool size_on_disk) {
  const Entry& e = index.rows[row];
  if (e.is_dir) {
    const uint64_t* aggregate = index.dir_sizes.find(e.frn);
    return aggregate ? *aggregate : 0;
  }
  return size_on_disk ? e.alloc : e.size;
}

}  // namespace query
