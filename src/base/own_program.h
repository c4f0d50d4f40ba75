// The running program's own file, and the helper programs that come with it.
//
// A build keeps each helper beside the program; an installed tree keeps them in the program's
// libexec folder, which is found from the program's own place through the path from the
// installed program's folder to that folder as the build was configured (kLibexecFromProgram,
// "../libexec/seekwell" for the usual layout). So a tree staged under DESTDIR, or a prefix
// moved elsewhere whole, finds its helpers as the configured prefix would, and never a helper
// of another installation. A program whose libexec folder exists runs installed: a build folder
// has none at that place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

extern const std::string_view kLibexecFromProgram;

// The path of the running program (/proc/self/exe); none, with errno set, when it cannot be read.
std::optional<std::string> own_program();

// The libexec folder of `program` (a path to the program's file), in normal spelling.
std::string libexec_folder_of(std::string_view program);

// True when `program` runs from an installed tree: its libexec folder is a folder.
bool runs_installed(std::string_view program);

// The helper `name` of `program`: beside it when there is a file of that name, else in its
// libexec folder when there is one there, else beside it (a start then fails and says where).
std::string helper_of(std::string_view program, std::string_view name);

}  // namespace platform
