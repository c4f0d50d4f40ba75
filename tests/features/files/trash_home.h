// The temporary home folder of the files tests and the Trash inside it (trash_home.cpp).
#pragma once

#include <string>

namespace files::testing {

// A folder on the home folder's file system, so that GIO uses the home Trash.
std::string home_dir();
// $XDG_DATA_HOME/Trash/files: where trashed files land.
std::string trash_files_dir();

}  // namespace files::testing
