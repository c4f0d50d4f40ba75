/*
 * Holds the two tests a copy must pass to stand for an item: one on its spelling alone, one on the
 * two opened files.
 */
#include "features/files/copy_rule.h"

#include <sys/stat.h>

#include "base/path/path_rules.h"
#include "features/analysis/same_file.h"

namespace files {

bool copy_name_allowed(std::string_view copy, std::string_view sent, std::string_view target,
                       const paths::TrashRule& trash) {
  // Rejects the sent name, the target or anything below it, and any spelling the Trash rule
  // covers.
  return copy != sent && !paths::is_inside_or_equal(copy, target) && !trash.contains(copy);
}

platform::FileKey same_file_key(const LinkFreeFile& file, const platform::OverlayLayers& layers) {
  const platform::FileKey own{file.status.st_dev, file.status.st_ino};
  // With no overlay layers, device and inode alone decide.
  return layers.any() ? analysis::same_file_key(layers, file.path, own) : own;
}

bool copy_file_allowed(const LinkFreeFile& item, const LinkFreeFile& file, const paths::TrashRule& trash,
                       const platform::OverlayLayers& layers) {
  // Equal keys mean the item was found again under another name, so it is rejected as its own
  // copy.
  return S_ISREG(file.status.st_mode) && same_file_key(file, layers) != same_file_key(item, layers) &&
         !trash.any_is_trash(file.folders);
}

}  // namespace files
