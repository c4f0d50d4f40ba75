// Which row of an index a path names: the one engine behind every lookup of a path in an index
// (a command's single path, the removal after a move, the excludes, and through place_of_path
// locate, the empty-folder search and the audit).
//
// A path is taken in its normal spelling (base/path/path_rules.h) and split at "/" only, so "\"
// is a name byte: "a\b.txt" is one file, never "b.txt" in a folder "a". Its leading components
// must be the index's root; the rest are names, matched against live rows child by child.
//
// Exact bytes first (base/path/exact_first.h): the root and every name match byte for byte, or
// else in text::lower (the name blob's own lower case). Of the rows whose whole chain matches the
// path, ignoring case or not, the one chosen is the one whose names are exact furthest out: the
// two chains are compared name by name from the root, and the first name where one is exact and
// the other only folded decides. So a path that matches one row exactly always names that row,
// and a folded match counts only where nothing matches exactly. Two rows that this cannot tell
// apart give no answer, never a guess: two folded siblings ("Foo" and "FOO" for "foo"), and two
// rows whose names read alike byte for byte (names that are not UTF-8 and share a spelling with
// U+FFFD). A folder whose exact name leads nowhere further does not hide a folded sibling that
// holds the rest of the path ("photos" empty, "Photos/2020/a.jpg" found for "photos/2020/a.jpg").
//
// Cost: the rows are passed once on up to `threads` threads, however many paths are asked. A row
// is looked at only when its lower-case name passes a one-bit filter of the paths' last names
// (length, first and last byte), and climbed only when that name is one of them: the climb
// compares the parent chain's lower-case names with the path's and ends at the root, so every
// chain it accepts is a full match. Nothing is built per row: no map of names, no second pass.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/coverage.h"
#include "base/path/exact_first.h"
#include "core/mft/volume_index.h"

namespace mft {

// What each path names in `index`, in the order given: frn 5 for the root itself, else the live
// row chosen as above (a folder when dirs_only), with how it matched; none where nothing matches,
// the path is not the root or below it, or the choice is not clear.
std::vector<std::optional<VolumeIndex::Resolved>> resolve_paths(const VolumeIndex& index,
                                                                std::span<const std::string_view> paths,
                                                                bool dirs_only, unsigned threads);

// Of several installed indexes (pairs of an id and a VolumeIndex, as a map holds them), the one
// whose root holds `normal_path` (a path in its normal spelling), exact first: a root that holds
// it byte for byte beats every root that holds it only ignoring case, and among roots of one kind
// the longest (the innermost location) wins; folded roots of one length that tie give none. A
// root holds the path as the coverage rule places it (platform::place_in_location, the root
// itself included): a root of another case only where the path's spelling of it may stand for
// it (base/path/folded_stand_in.h), which asks the disk for that root alone.
// Answers `indexes.end()` when no root holds the path.
template <typename Indexes>
auto holding_index(const Indexes& indexes, std::string_view normal_path) {
  paths::ExactFirst choice;
  size_t at = 0;
  for (const auto& [id, index] : indexes) {
    const std::optional<paths::Below> place = platform::place_in_location(index.root, normal_path);
    choice.offer(at++, place ? place->how : paths::Match::kNone, index.root.size());
  }
  const std::optional<size_t> chosen = choice.chosen();
  return chosen ? std::next(indexes.begin(), std::ptrdiff_t(*chosen)) : indexes.end();
}

// Whether the row `found` (matched ignoring case somewhere) may stand for the path asked: the
// folded rule of base/path/folded_stand_in.h on the path asked and the row's own path.
bool folded_row_stands_in(const VolumeIndex& index, const VolumeIndex::Resolved& found, std::string_view asked);

// Where a full path lies among installed indexes: the index that holds it (`indexes.end()` when
// none does) and the row it names there (none when no row answers for it).
template <typename Iterator>
struct PathPlace {
  Iterator holder;
  std::optional<VolumeIndex::Resolved> row;
};

// The one lookup of a full path in the installed indexes, for every command that takes one: the
// holding index (holding_index), then the row the path names in it (resolve_paths; a folder when
// dirs_only), exact first. A row reached only ignoring case (its root or a name) answers only
// where it may stand for the path asked (folded_row_stands_in): on a case-sensitive disk a
// spelling that names a folder of its own is that folder, never its indexed case sibling. Only
// that fallback looks at the disk (two stat calls), so the exact lookup costs what it did.
template <typename Indexes>
auto place_of_path(const Indexes& indexes, std::string_view normal_path, bool dirs_only = false) {
  PathPlace<decltype(indexes.begin())> place{holding_index(indexes, normal_path), std::nullopt};
  if (place.holder == indexes.end()) return place;
  const VolumeIndex& index = place.holder->second;
  place.row = index.resolve(normal_path, dirs_only);
  if (place.row && place.row->how != paths::Match::kExact && !folded_row_stands_in(index, *place.row, normal_path))
    place.row.reset();
  return place;
}

}  // namespace mft
