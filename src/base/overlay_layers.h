// Which file of its own layers a path in an overlay's merged view shows.
//
// An overlay mount shows at each name the entry of its topmost layer that has the name: the upper
// folder first (where it has one), then each lower folder in the order the mount lists them. A
// file read through the merged view is that layer's file: the same bytes, and taking it away
// from its layer takes it from the view. The view has a device of its own, though (and inode
// numbers of its own where it mixes file systems), so by device and inode a file and its merged
// view look like two files, and one like the copy that stays of the other. So the one rule of
// "same file" (features/analysis/same_file.h) asks here first and takes the layer file's identity.
//
// The layers come from the mount table (base/mount_table.h): an overlay's "lowerdir", "lowerdir+"
// and "upperdir" options; data-only layers ("::" in lowerdir, "datadir+") hold no names and are
// left out. A view bound elsewhere (a mount of the overlay with another root) shows its root's
// part of every layer. The mount that reaches a path is the innermost one that holds it (the last
// listed among those at one point), so a mount inside a merged view hides the view there. A layer
// that lies in another merged view is followed down to that view's layers too.
//
// What a copy-up or a whiteout changed is seen as it is now: a file the view copied up is the
// upper layer's file, no longer the lower one's (which is then a copy of its own), and a name
// whited out shows nothing. Redirected folders and metadata-only copies, which overlayfs makes
// only where mounted with "redirect_dir" or "metacopy", are not followed: such a path is taken
// for the file at its own name in the topmost layer that has one.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mount_table.h"

namespace platform {

// One overlay mount: where it shows, the folder of the view shown there, and its layers.
struct OverlayView {
  std::string point;
  std::string root;                 // "/" unless the view is bound elsewhere with another root
  std::vector<std::string> layers;  // upper first, when there is one, then the lower ones in order
};

// The layers of an overlay mount's super-block options (still escaped, as mountinfo lists them).
std::vector<std::string> overlay_layers_of(std::string_view options);

// A file of a layer: its path and its lstat.
struct LayerFile {
  std::string path;
  struct stat status {};
};

class OverlayLayers {
 public:
  explicit OverlayLayers(const MountTable& mounts);

  // The overlays of this process's mount table, made again when the table changed.
  static std::shared_ptr<const OverlayLayers> system();

  // Some mount is an overlay: without one, no path needs asking.
  bool any() const { return any_; }

  // The file that `path` (absolute, normal spelling, a final link not followed) shows through a
  // merged view, from the layer that holds it; none when no merged view reaches the path, or when
  // no layer holds it (nothing is there).
  std::optional<LayerFile> shown_file(std::string_view path) const;

 private:
  std::optional<LayerFile> shown_once(std::string_view path) const;

  std::vector<std::string> points_;  // every mount's point, in the table's order
  std::vector<std::optional<OverlayView>> views_;  // for each point, its overlay, when it is one
  bool any_ = false;
};

}  // namespace platform
