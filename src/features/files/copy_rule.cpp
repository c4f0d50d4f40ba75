#include "features/files/copy_rule.h"

#include <sys/stat.h>

#include "base/path/path_rules.h"

namespace files {

bool copy_name_allowed(std::string_view copy, std::string_view sent, std::string_view target,
                       const paths::TrashRule& trash) {
  return copy != sent && !paths::is_inside_or_equal(copy, target) && !trash.contains(copy);
}

bool copy_file_allowed(const LinkFreeFile& item, const LinkFreeFile& file, const paths::TrashRule& trash) {
  const platform::FileKey item_key{item.status.st_dev, item.status.st_ino};
  const platform::FileKey key{file.status.st_dev, file.status.st_ino};
  return S_ISREG(file.status.st_mode) && key != item_key && !trash.any_is_trash(file.folders);
}

}  // namespace files
