/*
 * Decides which paths are no copies of their own. file_identity builds a closure that classifies a
 * path as in a Trash, a link, unlookable, or a device-and-inode key, and not_copies then compares
 * those identities in list order. Keys of files seen through an overlay's merged view are swapped
 * for the key of the file in its own layer by same_file_key; spelled_file_key reaches it for index
 * spellings. One FolderKeys is shared by every call of one closure, so each folder's Trash test is
 * remembered for that identity's life.
 */
#include "features/analysis/same_file.h"

#include <sys/stat.h>

#include <unordered_set>

#include "base/path/folder_keys.h"
#include "base/path/path_rules.h"
#include "base/spelled_path.h"

namespace analysis {

FileKey same_file_key(const platform::OverlayLayers& layers, std::string_view path, FileKey own) {
  const std::optional<platform::LayerFile> shown = layers.shown_file(path);
  // A merged folder mixes the folders of several layers: it is no one layer's folder.
  if (!shown || S_ISDIR(shown->status.st_mode)) return own;
  return FileKey{shown->status.st_dev, shown->status.st_ino};
}

FileKey spelled_file_key(const platform::OverlayLayers& layers, const std::string& spelled, FileKey own) {
  // With no overlay layers, the key from lstat already decides, so no layer lookup is made.
  if (!layers.any()) return own;
  // A spelling with a replacement character is not the on-disk bytes; path_on_disk recovers them,
  // and if that fails the own key is kept.
  if (!platform::holds_replacement(spelled)) return same_file_key(layers, spelled, own);
  const platform::OnDisk on_disk = platform::path_on_disk(spelled);
  return on_disk.error == 0 ? same_file_key(layers, on_disk.path, own) : own;
}

FileIdentity file_identity(std::shared_ptr<const paths::TrashRule> trash,
                           std::shared_ptr<const platform::OverlayLayers> layers) {
  // One search's members share their folders: each is looked at once.
  auto folders = std::make_shared<paths::FolderKeys>();
  return [trash = std::move(trash), layers = std::move(layers),
          folders = std::move(folders)](const std::string& path) -> PathIdentity {
    // The spelling test comes first, so a path plainly inside a Trash costs no stat at all.
    if (trash->contains(path)) return PathIdentity::in_trash();
    struct stat st {};
    // A path that cannot be looked at gets an empty identity: no key, not a link, not trashed, and
    // not_copies keeps it.
    if (platform::stat_spelled(path, st, false) != 0) return {};
    if (S_ISLNK(st.st_mode)) return PathIdentity::symbolic_link();
    // Catches a Trash reached through a bind mount or a linked folder, which the spelling test
    // cannot see.
    if (trash->any_is_trash(folders->up(paths::parent_of(path)))) return PathIdentity::in_trash();
    return spelled_file_key(*layers, path, FileKey{st.st_dev, st.st_ino});
  };
}

FileIdentity system_file_identity() {
  return file_identity(paths::TrashRule::system(), platform::OverlayLayers::system());
}

std::vector<bool> not_copies(std::span<const PathIdentity> members) {
  std::vector<bool> out(members.size(), false);
  std::unordered_set<FileKey, platform::FileKeyHash> seen;
  for (size_t i = 0; i < members.size(); ++i) {
    // Links and trashed paths never enter seen; for files, the first path of a key stays false and
    // later ones are true, for example keys A, B, A give false, false, true.
    if (members[i].link || members[i].trashed) out[i] = true;
    else if (members[i].file && !seen.insert(*members[i].file).second) out[i] = true;
  }
  return out;
}

}  // namespace analysis
