// The folders that never go to the Trash, whatever the user picks: the Trash's own folders and
// the program's data folder.
//
// Moving the home Trash's "info" folder into its "files" strips every trashed item of the record
// of where it came from; moving the data folder (or a folder that holds it) takes the settings,
// caches and lock files of the running program away under it. So an item is refused when it is
// one of the Trash's folders or lies in one (paths::TrashRule: by its spelling, and by the
// identity of the item and of every folder on its way, so that a bind mount or a second spelling
// does not hide it), or when it is the data folder, lies in it, or holds it (by path, and by the
// identity of the data folder and of every folder above it; each folder of a batch is looked at
// once, base/path/folder_keys.h). What cannot be looked at on disk is judged by its path alone.
// Where the item's own check has just found its identity and its way (batch_guard.h, shown
// current there), the refusal takes those instead of looking again.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_key.h"
#include "base/path/folder_keys.h"
#include "base/path/trash_rule.h"

namespace files {

inline constexpr const char* kRefusedTrash = " is part of the Trash";
inline constexpr const char* kRefusedOwnData = " holds Seekwell's own data";

class OwnFolders {
 public:
  // `data_folder` is none when the program has no data folder (nothing of it to keep).
  OwnFolders(const paths::TrashRule& trash, std::optional<std::filesystem::path> data_folder);

  // What a check found of a target: its identity and those of the folders on its way.
  struct KnownWay {
    platform::FileKey self;
    std::span<const platform::FileKey> folders;
  };

  // Why `target` (resolved, trash_target.h) must stay, naming it by `path` as the page sent it;
  // none when it may go. `known`: what the item's check found of it just now.
  std::optional<std::string> refusal(const std::string& path, const std::string& target,
                                     const KnownWay* known = nullptr) const;

 private:
  bool in_trash(const std::string& spelled, const std::optional<platform::FileKey>& self,
                std::span<const platform::FileKey> folders) const;
  // `folders`: the identities of the folders above the target (`self`, when it exists).
  bool touches_data(const std::string& spelled, const std::optional<platform::FileKey>& self,
                    std::span<const platform::FileKey> folders) const;

  const paths::TrashRule& trash_;
  std::vector<std::string> data_spellings_;         // as configured, and its real path
  std::optional<platform::FileKey> data_key_;        // of the data folder, when it exists
  std::vector<platform::FileKey> data_and_above_;   // the data folder and every folder above it
  mutable paths::FolderKeys folder_keys_;           // the batch's folders share their answers
};

}  // namespace files
