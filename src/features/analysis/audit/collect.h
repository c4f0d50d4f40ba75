// The collecting half of a folder audit, run under the `indexes` lock: which index holds the
// folder, the folder's files, and up to kMaxCandidates candidate copies per (lower-case name,
// size) from every installed index.
//
// The path asked for is taken in its normal spelling (base/path/path_rules.h: "/" the only
// separator, "\" a name byte). Its location and the folder in it are found as every command
// finds a path (mft::place_of_path): the innermost root that holds it byte for byte, one that
// holds it only ignoring case when none does, and none when two such fold alike; the folder in
// it exact bytes first. A match ignoring case counts only where the disk says the spelling asked
// names nothing else (base/path/folded_stand_in.h): with two folders "Photos" and "photos",
// scanned or not, a path in "photos" is never audited in "Photos", nor moved to the Trash on
// such an audit. The disk is asked under the lock, and only for that fallback. The folder is
// walked breadth-first one level per pass over the rows; with
// ignore_dotfiles a file whose own name begins with "." is left out (and counted), while files
// inside dot folders are kept.
//
// A candidate is a live file of size > 0 with the same key that lies outside the audited folder,
// whichever index holds it (another index that overlaps the folder reaches the folder's own
// files under their own paths, and those go with the folder), and not one that NotACopy takes
// for none by its path (inside a Trash, or on its way out).
// Same-file candidates (hard links, bind mounts) are told apart later, on disk. When more rows
// share a key than its list takes, each item of the key also gets its mirror (audit_records.h):
// the row left out whose folders, from its parent up, are named as the item's, so that the copy
// a backup was made from is compared even when other files of that name and size come first.
//
// The lock is held for all of it, so after the walk everything runs as one set of tasks on a
// few threads (the caller's among them): the key set, the items' paths in stretches of the
// folder's rows, and the candidate pass in stretches of every index's rows, which waits for the
// key set only. The lists come out as one thread going through the rows in order would make them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "features/analysis/audit/audit_records.h"
#include "features/analysis/audit/candidate_map.h"
#include "features/analysis/audit/not_a_copy.h"
#include "app/state/app_state.h"

namespace audit {

inline constexpr const char* kNotScannedMessage = "that folder isn't in any scanned location";
inline constexpr const char* kNotFoundMessage = "folder not found in the index — rescan the location";

std::string too_many_message(uint64_t files);

struct Collection {
  std::string folder;  // the folder's full path as the index spells it
  std::vector<Item> items;
  std::vector<uint64_t> path_hashes;  // path_hash of the path of each item collected here, in item order
  CandidateMap candidates;
  std::unordered_set<std::string> dotfiles;  // full paths of the dot files left out
};

// How collect cuts its work: threads (0: the online processors, at most 8) and rows per stretch.
struct CollectSplit {
  unsigned threads = 0;
  uint32_t stretch_rows = 1024;
};

// Whether an index holds `path` (normal spelling) as the audit finds it (mft::holding_index);
// false for "/" and a relative path: no folder to audit.
bool in_scanned_location(const state::AppState::IndexMap& indexes, std::string_view path);

// The folder's files and their candidates, or the message of the failure (more than max_files
// files among them is one).
std::variant<Collection, std::string> collect(const state::AppState::IndexMap& indexes, std::string_view path,
                                              bool ignore_dotfiles, const NotACopy& not_copy,
                                              const CollectSplit& split = {}, uint64_t max_files = kMaxFiles);

}  // namespace audit
