#include "shell/desktop/web_data.h"

#include <filesystem>

#include "base/platform.h"
#include "shell/desktop/desktop_libraries.h"
#include "shell/desktop/webkit_library.h"

namespace desktop {

void keep_web_data_private() {
  // The engine's default folders: the program's name under the user's data and cache folders.
  for (const char* base : {glib().get_user_data_dir(), glib().get_user_cache_dir()}) {
    const std::filesystem::path folder = std::filesystem::path(base) / glib().get_prgname();
    platform::make_private_dirs(folder);
    platform::close_to_others(folder);
  }
  webkit().web_context_set_cache_model(webkit().web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

}  // namespace desktop
