// One result row as the pages see it, how a stored reference becomes one, and the JSON list of
// them that the result-listing commands answer with.
//
// A Hit owns its path: it holds nothing of an index, so a list of them outlives the `indexes`
// lock under which it was built, and the JSON text is written after the lock is released.
// Its fields are declared in the order of the JSON keys: "path", "is_dir", "size", "mtime_ms",
// and "deleted", which is written only when true.
//
// A stored reference may name a row that a live change tombstoned after the search. When the
// row's frn lives on in a newer row (the file changed size, its name changed case), that row is
// the same file and answers for it. When the frn is gone, so is the file: the Hit says `deleted`,
// keeps the values the row holds, and its path is only a label of where the file was - its
// folder's path and its name while the folder is indexed, the name alone once the folder went
// too. A path of a row that is gone never passes for a real one, so no action can be aimed at
// it. Only a reference that names no row - its volume not installed, its row number past the
// end - gives nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/mft/folder_paths.h"
#include "features/search/kept_folder_paths.h"
#include "features/search/ref_lookup.h"
#include "app/state/app_state.h"

namespace search {

struct Hit {
  std::string path;  // full path, as path_of_frn builds it
  bool is_dir = false;
  uint64_t size = 0;     // see HitReader::read
  int64_t mtime_ms = 0;  // ms since 1970-01-01 UTC; 0 when unknown
  bool deleted = false;  // gone from disk since the search; path is where it was

  bool operator==(const Hit&) const = default;
};

void append_json(std::string& out, const Hit& hit);

// The Hits of many references, read under one hold of `indexes`, which the reader must not
// outlive. Each index's folder paths are built once for all the references read (folder_paths.h);
// given a store, they are taken from it for the references of this set version and given back
// when the reader ends, for the next reader over the same set (kept_folder_paths.h).
class HitReader {
 public:
  HitReader(const state::AppState::IndexMap& indexes, bool use_alloc) : lookup_(indexes), use_alloc_(use_alloc) {}
  HitReader(const state::AppState::IndexMap& indexes, bool use_alloc, KeptFolderPaths& kept, uint64_t set_version)
      : lookup_(indexes), use_alloc_(use_alloc), kept_(&kept), set_version_(set_version) {}
  HitReader(const HitReader&) = delete;
  HitReader& operator=(const HitReader&) = delete;
  ~HitReader();

  // Builds the folders of the rows of these references together, ahead of their reads.
  void prepare(std::span<const Ref> refs);

  // The Hit of a reference, or none when it names no row (see above for tombstoned rows). size
  // is query::effective_size: a folder's subtree aggregate (0 without one) whatever use_alloc
  // says; a file's allocated size with use_alloc, else its logical size.
  std::optional<Hit> read(Ref ref);

 private:
  mft::FolderPaths& paths_of(const mft::VolumeIndex& index);

  RefLookup lookup_;
  bool use_alloc_;
  KeptFolderPaths* kept_ = nullptr;
  uint64_t set_version_ = 0;
  std::map<const mft::VolumeIndex*, mft::FolderPaths> paths_;
};

// The compact JSON list of the hits, in order: "[]" when there are none.
std::string hits_body(const std::vector<Hit>& hits);

}  // namespace search
