// Which folder, location or name a path means when case may differ: the exact bytes first.
//
// Linux file systems are case-sensitive: "Photos" and "photos" can be two folders side by side,
// and a path that names one of them byte for byte means that one, never its sibling. Matching
// ignoring case (the one Unicode rule, text::lower) is only a fallback for a path that matches
// nothing exactly: a name typed in another case, or a file system that ignores case. None is
// picked by guess: among the matches of the best kind the one of the highest rank is chosen, and
// where two folded candidates are alike in kind and rank the answer is "no match", so no action
// reaches a file the user did not mean. The rank is the caller's: for a location the length of
// its root (the innermost wins, ExactFirst below); for a row of an index how far out its names
// are exact (core/mft/path_lookup.h: the chains are compared name by name from the root, and the
// first name where one is exact and the other only folded decides), so for "Photos/2020/x" the
// row "Photos/2020/X" beats "PHOTOS/2020/x", though neither matches the whole path exactly.
//
// Every comparison is made on normal spellings (path_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace paths {

enum class Match : uint8_t { kNone, kFolded, kExact };

// Whether two names or paths are equal in text::lower (ASCII ones without decoding).
bool same_folded(std::string_view a, std::string_view b);

// How `path` lies in `folder` (inside or equal): kExact byte for byte, kFolded only in
// text::lower, else kNone.
Match match_inside_or_equal(std::string_view path, std::string_view folder);

// Where `path` lies in `folder` (inside or equal), and how it matched. `at` is the part of `path`
// that the folder's names matched (the folder as the path spells it: its case may differ),
// `rest` the names below it, with no "/" at its start (empty for the folder itself). Folded
// matches are made name by name, so `at` and `rest` fall between names whatever the lengths of
// the lower-case forms.
struct Below {
  Match how = Match::kNone;
  std::string_view at;
  std::string_view rest;
};
Below match_below(std::string_view path, std::string_view folder);

// How `name` matches `wanted`: kExact, kFolded (same_folded) or kNone.
Match match_name(std::string_view name, std::string_view wanted);

// The choice among candidates offered one by one: any exact match beats every folded one;
// among matches of one kind the higher rank wins (a longer root: the innermost location); a
// tie, between candidates alike in kind and rank, leaves no choice when they are folded, while
// one between exact ones keeps the first (two candidates equal byte for byte are the same place).
class ExactFirst {
 public:
  void offer(size_t id, Match match, size_t rank = 0);

  // The chosen candidate, none when nothing matched or the folded matches tie.
  std::optional<size_t> chosen() const;
  Match how() const { return chosen() ? best_ : Match::kNone; }

 private:
  Match best_ = Match::kNone;
  size_t rank_ = 0;
  size_t id_ = 0;
  bool tied_ = false;
};

}  // namespace paths
