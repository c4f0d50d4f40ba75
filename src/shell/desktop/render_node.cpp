#include "shell/desktop/render_node.h"

#include <string_view>
#include <system_error>

namespace desktop {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code unreadable;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dri, unreadable)) {
    if (std::string_view(entry.path().filename().native()).starts_with("renderD")) return true;
  }
  return false;  // no folder, an unreadable one, or only display (card*) nodes
}

}  // namespace desktop
