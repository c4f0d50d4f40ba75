#include "features/files/gio_trash.h"

#include <sys/stat.h>

#include "features/files/restore_record.h"
#include "features/platform/gio_library.h"
#include "base/path/trash_rule.h"

namespace files {

namespace {

class GioTrash final : public Trash {
 public:
  std::optional<std::string> move_to_trash(const std::string& path) override {
    if (const std::optional<std::string> missing = platform::load_gio()) return missing;
    GFile* file = platform::gio().file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool moved = platform::gio().file_trash(file, nullptr, &error);
    platform::gio().object_unref(file);
    if (moved) return std::nullopt;
    // GIO's message names the path ("Error trashing file /a/b: ...").
    std::string reason = error != nullptr ? error->message : "the file could not be moved to the Trash";
    platform::gio().clear_error(&error);
    return reason;
  }

  // GIO answers success also when it could not write the restore record: the record is looked
  // at after every move.
  TrashMove move_and_check(const std::string& path) override {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) return {move_to_trash(path), std::nullopt};
    if (std::optional<std::string> refusal = move_to_trash(path)) return {std::move(refusal), std::nullopt};
    return {std::nullopt, restore_record_fault(paths::TrashRule::system()->home(), path, {before.st_dev, before.st_ino})};
  }
};

}  // namespace

Trash& gio_trash() {
  static GioTrash trash;
  return trash;
}

}  // namespace files
