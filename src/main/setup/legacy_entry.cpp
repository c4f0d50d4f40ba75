/*
 * Joins the autostart folder with the legacy entry's name; no folder means no path.
 */
#include "main/setup/legacy_entry.h"

#include "features/login_item/autostart.h"

namespace setup {

std::optional<std::filesystem::path> legacy_entry_path(const platform::EnvLookup& env) {
  std::optional<std::filesystem::path> dir = login_item::autostart_dir(env);
  if (!dir) return std::nullopt;
  return *dir / kLegacyEntryName;
}

}  // namespace setup
