// Paths that are no copies of their own: symbolic links, files inside a Trash folder, and several
// paths of one physical file (hard links, bind mounts, locations that overlap). The duplicate
// finder and the folder audit both ask here, so neither asks the other.
//
// A file in a Trash is already on its way out: it is never a copy that stays, never the keeper and
// never offered, whatever the system-areas setting says. Which folders are a Trash is the one rule
// of base/path/trash_rule.h, taken when an identity is made (system_file_identity: the rule of the
// environment and mounts of that moment, so a command follows what changed since the last).
// Deleting a link frees nothing and its indexed size is the link's, while reading it reads the
// file it points at; paths of one file are that file, never copies of each other. So the
// duplicate finder keeps neither links nor more than the first path of a file in a group, and
// the page can never offer to delete a file's only copy.
//
// Identity is what lstat reports for the path: a link, or a file's device and inode; for a file
// seen through an overlay's merged view, the device and inode of the file in its own layer
// (base/overlay_layers.h), which the view shows under a device of its own. A path
// that cannot be looked at has no identity and is kept. A file is in a Trash by its path's
// spelling, or where a folder on its way is a Trash folder by its device and inode (a bind mount
// or a link to a Trash folder elsewhere): each distinct folder is looked at once per identity, so
// one search pays one stat per folder that holds members.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_key.h"
#include "base/overlay_layers.h"
#include "base/path/trash_rule.h"

namespace analysis {

using FileKey = platform::FileKey;

// What a path names on disk, a final link not followed.
struct PathIdentity {
  std::optional<FileKey> file;  // the device and inode of what is there, when it is no link
  bool link = false;            // a symbolic link is there
  bool trashed = false;         // the path lies inside a Trash folder

  PathIdentity() = default;
  PathIdentity(std::optional<FileKey> key) : file(key) {}  // NOLINT(google-explicit-constructor)
  PathIdentity(FileKey key) : file(key) {}                 // NOLINT(google-explicit-constructor)
  static PathIdentity symbolic_link() {
    PathIdentity identity;
    identity.link = true;
    return identity;
  }
  static PathIdentity in_trash() {
    PathIdentity identity;
    identity.trashed = true;
    return identity;
  }
};

// The one rule of whether two paths are one file: the identity that decides it for the file at
// `path` (absolute, its bytes as on disk), `own` being the device and inode its lstat or its open
// descriptor gave: the layer's file for a file in a merged view, else `own`.
FileKey same_file_key(const platform::OverlayLayers& layers, std::string_view path, FileKey own);

// same_file_key of a path as the indexes spell it (a name that is not UTF-8 with U+FFFD).
FileKey spelled_file_key(const platform::OverlayLayers& layers, const std::string& spelled, FileKey own);

// The identity of a path (normal spelling, as the indexes give them); called from any number of
// threads at once.
using FileIdentity = std::function<PathIdentity(const std::string& path)>;

// lstat(2) of the path, its key taken through `layers` (same_file_key); a path inside a Trash of
// `trash` by its spelling is in_trash() unlooked, and one whose folders lead through a Trash
// folder of `trash` (stat(2) of each, remembered for the life of the identity) is in_trash() too.
FileIdentity file_identity(std::shared_ptr<const paths::TrashRule> trash,
                           std::shared_ptr<const platform::OverlayLayers> layers);

// file_identity with the system's Trash rule and overlays as they are now.
FileIdentity system_file_identity();

// For each member, whether it is no copy of its own: a link, a file in a Trash, or the same file
// as an earlier member of the list.
std::vector<bool> not_copies(std::span<const PathIdentity> members);

}  // namespace analysis
