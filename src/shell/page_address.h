// Where the page address goes when there is no display to show the pages in.
//
// Without a display the server still runs, and the user opens the main page in a browser. The
// address carries the secret, so it is never printed: it is written to a file only the user can
// read ("url", mode 0600, in a folder of mode 0700) under $XDG_RUNTIME_DIR/seekwell, or in the
// application folder when XDG_RUNTIME_DIR is unset, and only the file's path is printed.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/platform.h"

namespace shell {

// True when $DISPLAY or $WAYLAND_DISPLAY is set and not empty.
bool has_display(const platform::EnvLookup& env);

// $XDG_RUNTIME_DIR/seekwell when XDG_RUNTIME_DIR is an absolute path, else `fallback`.
std::optional<std::filesystem::path> page_address_dir(
    const platform::EnvLookup& env, const std::optional<std::filesystem::path>& fallback);

// Writes `url` to dir/"url", replacing the file whole, and returns the file's path; none when
// the folder or file cannot be made.
std::optional<std::filesystem::path> write_page_address(const std::filesystem::path& dir,
                                                        std::string_view url);

// Start-up's call when there is no display (real environment, application folder as fallback):
// writes `url` and prints "Seekwell is running without a display; the page address is in
// <path>" to standard output. False when the file cannot be written (nothing is printed).
bool publish_page_address(std::string_view url);

}  // namespace shell
