// The index cache files: one file per indexed root in the "indexes" folder of the application
// folder, so that the next start restores an index in a fraction of a scan's time and resumes
// the file-system event journal where it stopped.
//
// Invariants:
// - A root's file is named as cache_names.h says: the documented name (the SipHash-1-3 of the
//   root's lower case) unless a case variant's cache holds it, then a name of the root's own.
//   One root's save or deletion never touches the cache of another root.
// - The cache lists every file name of the user: the folder is made 0700 (also when it existed)
//   and every file is created new, 0600.
// - A save writes the whole file under the same name with ".tmp", then renames it over the
//   final name, so a reader never sees a half-written cache; a failed save leaves the previous
//   file in place. Its bytes are made while the caller keeps the index still (the application's
//   `indexes` lock, or owning the index outright), so the file shows one state of the index;
//   they may be written after that lock is released. Writes and deletions of one root never
//   overlap, and each goes in the order its bytes were made (a deletion: the order it began):
//   one made before a later one of the same root that got there first writes nothing, so the
//   file ends as the latest save left it and a deleted cache is never written again by a save
//   begun before its deletion.
// - Loading never fails: a file that is unreadable, undecodable, of another version or without
//   rows is logged and deleted (unless a save replaced it meanwhile), and so are temporary files
//   that an interrupted save of an earlier process left; a temporary file written since this
//   process started may be a save in flight and stays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mft/volume_index.h"
#include "core/util/huge_page_allocator.h"

namespace persist {

// The cache folder: the application folder + "indexes", or none without a home folder or when
// either folder is not the user's (platform::app_subfolder): then no cache is read or written.
std::optional<std::filesystem::path> index_dir();

// The cache file of a root (where its cache is, or where a save would put it), or none when
// there is no cache folder.
std::optional<std::filesystem::path> file_for(std::string_view root);

// A folder entry name whose extension (the text after the last ".", when that "." is not the
// first character) is exactly "idx".
bool is_cache_file_name(std::string_view name);

struct SaveResult {
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Writes the index's cache file. Errors: "no app-data directory", or the system's text of the
// failed folder creation, write or rename.
SaveResult save(const mft::VolumeIndex& index);

// A save in two halves, so that the lock keeping the index still is held only while the file's
// bytes are made: prepare_save under it, write_save after it is released.
struct PreparedSave {
  std::string root;
  util::RawBytes bytes;
  uint64_t order = 0;  // where it goes among the writes and deletions of the root
};
PreparedSave prepare_save(const mft::VolumeIndex& index);

// Writes a prepared save as save() does, then calls `written` with the result before any other
// write or deletion of the root begins (so what callers tell of their saves comes in the order
// the files were written); a save superseded by a later one of the root writes nothing and
// calls nothing, and answers superseded.
struct WriteResult {
  SaveResult saved;
  bool superseded = false;
};
WriteResult write_save(const PreparedSave& save, const std::function<void(const SaveResult&)>& written = {});

// Every acceptable cache file, finished by the finishing pass with the current excludes, in the
// order of the folder listing. Each has `restored` set, its stored label ("MFT", "USN", else
// "WALK"), and its stored journal with `position` at the stored position; elapsed_ms measures
// the finishing pass alone. When a file holds a frn twice, the later row wins. Where the root's
// device has another number than at the save, the links' identities on it take the new number
// and those on other devices are dropped.
std::vector<mft::VolumeIndex> load_all();

// Removes the cache file that stores exactly this root; every error, a missing file included,
// is ignored.
void delete_cache(std::string_view root);

}  // namespace persist
