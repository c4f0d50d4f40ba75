// Replacing the program file with a new version so that its path never shows a half-written or
// non-executable program: the new bytes go to a temporary file beside it, are flushed to disk,
// get the old file's permission bits and are renamed over it in one step; the folder is then
// flushed so that the rename survives a crash. A running process keeps its old image (the old
// file lives on until it ends); the next start runs the new one. On any failure the old file is
// untouched and the temporary file is removed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Empty on success; otherwise "could not install the update: <path>: <system error>".
std::optional<std::string> replace_program(const std::filesystem::path& program, std::string_view contents);

}  // namespace update
