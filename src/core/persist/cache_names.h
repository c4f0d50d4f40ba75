// Which file of the cache folder holds the cache of a root.
//
// The documented name of a root is the SipHash-1-3 (zero keys) of its Unicode lower case and one
// 0xFF byte, as 16 lower-case hex digits and ".idx", so roots that differ only in case share it.
// On a case-sensitive disk such roots are two locations, and one must not overwrite or delete
// the other's cache. A root therefore has a second, own name: the hash of its exact bytes and
// two 0xFF bytes. That key never equals a documented key (whose only 0xFF byte is its last), so
// the own names of case variants differ from each other and from the documented name.
//
// Invariants:
// - A root uses its documented name while that file is absent or stores exactly this root, and
//   its own name while the documented file stores another root. A root whose cache is already in
//   its own file keeps it there, so one root never has two cache files.
// - Whose a file is, is read from its header alone (version, root length, root).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/persist/file_io.h"

namespace persist {

// The cache file of root in the cache folder `dir`, by the rules above.
std::filesystem::path cache_file_in(const std::filesystem::path& dir, std::string_view root);

// A file of the cache folder that stores exactly one root, as it was when it was examined.
struct HeldFile {
  std::filesystem::path path;
  FileId id;
};

// The files of `dir` named for root (documented or own) whose header stores exactly root.
std::vector<HeldFile> files_holding(const std::filesystem::path& dir, std::string_view root);

}  // namespace persist
