// Which folders are a Trash: the one rule that the duplicate finder, the audit and the guard of
// the moves to the Trash ask. What lies in a Trash is on its way out, so it is never a copy that
// stays.
//
// A path (normal spelling) lies in a Trash when it is strictly below:
// - the home Trash where GIO puts it: "Trash" in $XDG_DATA_HOME when that is set and not empty
//   (a relative one taken against the working folder, as GIO takes it), else in
//   $HOME/.local/share; also under that folder's real path, and under the real paths of its
//   "files" and "info" folders (a "files" that is a link to another folder sends the trashed
//   files there);
// - any ".local/share/Trash" of any home: another user's home Trash inside a location (a scan of
//   /home, a backup of a home);
// - any folder named ".Trash" or beginning with ".Trash-": the Trash at the top of a mount is
//   ".Trash-UID" or ".Trash/UID"; the rule takes such names wherever they stand, as a copy of a
//   volume's top (a backup of a stick) holds its Trash one level down.
// And a folder whose device and inode are those of a Trash folder (the home Trash, its "files"
// and "info", and the ".Trash-UID", ".Trash/UID" and their "files" at the top of each mount of a
// block device) is a Trash folder whatever its path says: a bind mount or a link elsewhere.
#pragma once

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_key.h"
#include "base/platform.h"

namespace paths {

// The home Trash as GIO finds it in `env` (relative XDG_DATA_HOME against `cwd`), normal
// spelling; empty when neither XDG_DATA_HOME nor HOME is set.
std::string home_trash(const platform::EnvLookup& env, std::string_view cwd);

class TrashRule {
 public:
  // The folders named here and the identities of those that exist; `mount_tops` are the mount
  // points whose top may hold a Trash of `uid`.
  TrashRule(std::string home_trash, std::vector<std::string> mount_tops, uid_t uid);

  // The rule of this process's environment and mount table, made again when either changed.
  static std::shared_ptr<const TrashRule> system();

  // `path` lies strictly inside a Trash by its spelling.
  bool contains(std::string_view path) const;

  // `path` is a Trash folder itself, or lies inside one, by its spelling.
  bool contains_or_is(std::string_view path) const;

  // One of these folders (the folders on a file's way, as opened) is a Trash folder.
  bool any_is_trash(std::span<const platform::FileKey> folders) const;
  bool is_trash(const platform::FileKey& folder) const;

  const std::string& home() const { return spelled_.front(); }

 private:
  bool spelled_inside(std::string_view path, bool or_equal) const;

  std::vector<std::string> spelled_;  // the home Trash first, then the real paths of its folders
  std::vector<platform::FileKey> keys_;
};

}  // namespace paths
