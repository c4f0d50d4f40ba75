#include "features/files/gio_trash.h"

#include "features/platform/gio_library.h"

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
};

}  // namespace

Trash& gio_trash() {
  static GioTrash trash;
  return trash;
}

}  // namespace files
