// Where the page address goes when there is no display to show the pages in.
//
// Without a display the server still runs, and the user opens the main page in a browser. The
// address carries the secret, so it is never printed: it is written to a file only the user can
// read ("url", mode 0600, in a folder of mode 0700) under $XDG_RUNTIME_DIR/seekwell, or in the
// application folder when XDG_RUNTIME_DIR is unset, and only the file's path is printed.
//
// The folder must be the user's own: a symbolic link (the address would land wherever it
// points), a folder of another user or one that others may enter is refused, and nothing is
// written. The file lives as long as the server: the run removes it on its way out, so no
// address of an ended run is left behind.
#pragma once

#include <sys/types.h>
#include <unistd.h>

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

// Makes dir (mode 0700) when missing, checks it with platform::private_folder_fault for this process's
// user, writes `url` to dir/"url", replacing the file whole, and returns the file's path; none
// when the folder is refused (its fault goes to standard error) or the folder or file cannot be
// made.
std::optional<std::filesystem::path> write_page_address(const std::filesystem::path& dir,
                                                        std::string_view url, uid_t owner = ::geteuid());

// Start-up's call when there is no display (real environment, application folder as fallback):
// writes `url` and prints "Seekwell is running without a display; the page address is in
// <path>" to standard output. The file's path, or none when it cannot be written (nothing is
// printed to standard output).
std::optional<std::filesystem::path> publish_page_address(std::string_view url);

// Removes the address file of this run; best effort.
void withdraw_page_address(const std::filesystem::path& file);

}  // namespace shell
