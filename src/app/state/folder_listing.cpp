#include "app/state/folder_listing.h"

#include <dirent.h>

#include <cerrno>
#include <string_view>

namespace state {

namespace {

class DirListing final : public FolderListing {
 public:
  explicit DirListing(DIR* dir) : dir_(dir) {}
  ~DirListing() override { ::closedir(dir_); }
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  // A failed read leaves the stream where it was, so the next call tries that part again.
  Step next(std::string& name) override {
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) return errno != 0 ? Step::kUnreadable : Step::kEnd;
      const std::string_view found = entry->d_name;
      if (found == "." || found == "..") continue;
      name = found;
      return Step::kName;
    }
  }

 private:
  DIR* dir_;
};

}  // namespace

std::unique_ptr<FolderListing> list_folder(const std::filesystem::path& dir) {
  DIR* opened = ::opendir(dir.c_str());
  if (opened == nullptr) return nullptr;
  return std::make_unique<DirListing>(opened);
}

}  // namespace state
