// A folder's entries one at a time, as the system lists them, behind an interface that tests
// can replace (a read error cannot be made on demand on a real disk).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace state {

class FolderListing {
 public:
  enum class Step { kName, kUnreadable, kEnd };

  virtual ~FolderListing() = default;
  // The next entry: kName with its file name in `name` ("." and ".." are never given), kUnreadable
  // for an entry that could not be read (the listing may go on after it), or kEnd.
  virtual Step next(std::string& name) = 0;
};

// The listing of `dir`, or null when the folder cannot be opened.
std::unique_ptr<FolderListing> list_folder(const std::filesystem::path& dir);

}  // namespace state
