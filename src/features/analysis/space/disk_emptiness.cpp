/*
 * Confirms on disk that a folder holds nothing but folders at any depth. folder_emptiness walks
 * depth-first with its own stack, asking a DiskFolders for each folder's entries; SystemFolders
 * answers from state::list_folder with an lstat per entry.
 */
#include "features/analysis/space/disk_emptiness.h"

#include <sys/stat.h>

#include "app/state/folder_listing.h"
#include "base/path/path_rules.h"

namespace space {

namespace {

class SystemFolders final : public DiskFolders {
 public:
  std::optional<std::vector<Child>> children(const std::string& dir) override {
    const std::unique_ptr<state::FolderListing> listing = state::list_folder(dir);
    if (!listing) return std::nullopt;
    std::vector<Child> out;
    std::string name;
    for (;;) {
      const state::FolderListing::Step step = listing->next(name);
      if (step == state::FolderListing::Step::kEnd) return out;
      if (step == state::FolderListing::Step::kUnreadable) return std::nullopt;
      struct stat st {};
      // lstat, not stat, makes a link to a folder count as a non-folder, so it is never followed;
      // an entry that cannot be read fails the whole listing.
      if (lstat(paths::joined(dir, name).c_str(), &st) != 0) return std::nullopt;
      out.push_back({name, S_ISDIR(st.st_mode)});
    }
  }
};

}  // namespace

std::unique_ptr<DiskFolders> system_folders() { return std::make_unique<SystemFolders>(); }

DiskVerdict folder_emptiness(DiskFolders& disk, const std::string& dir) {
  std::vector<std::string> pending{dir};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    const std::optional<std::vector<DiskFolders::Child>> children = disk.children(folder);
    if (!children) return DiskVerdict::kUnreadable;
    for (const DiskFolders::Child& child : *children) {
      // The first non-folder met ends the walk, even if a folder not yet listed would have been
      // unreadable.
      if (!child.is_dir) return DiskVerdict::kHoldsFiles;
      pending.push_back(paths::joined(folder, child.name));
    }
  }
  // Reached only when every folder was listed and held only folders.
  return DiskVerdict::kEmpty;
}

}  // namespace space
