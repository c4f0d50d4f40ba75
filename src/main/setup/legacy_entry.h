// The autostart entry that the shell's own launch-at-login facility of older releases wrote,
// "<config>/autostart/Seekwell.desktop"; the login item is now kept under its own name, so a
// leftover entry would start the program twice.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/platform.h"

namespace setup {

inline constexpr std::string_view kLegacyEntryName = "Seekwell.desktop";

// Where the legacy entry would be; none without a configuration folder.
std::optional<std::filesystem::path> legacy_entry_path(const platform::EnvLookup& env);

}  // namespace setup
