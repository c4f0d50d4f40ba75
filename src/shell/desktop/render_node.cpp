#include "shell/desktop/render_node.h"

#include <string_view>
#include <system_error>

namespace desktop {

bool has_render_node(const std::filesystem::path& dri) {
  // Error codes, not exceptions: a folder that cannot be read, even part way, is no GPU.
  std::error_code unreadable;
  for (std::filesystem::directory_iterator entry(dri, unreadable), end; !unreadable && entry != end;
       entry.increment(unreadable)) {
    if (std::string_view(entry->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;  // no folder, an unreadable one, or only display (card*) nodes
}

}  // namespace desktop
