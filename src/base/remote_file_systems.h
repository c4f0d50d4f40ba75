// File systems whose files another machine or a program of the user's serves (network file
// systems, FUSE): their content can change under a reader, a page dropped from memory is asked
// for again from the server, and no local history of their changes exists.
#pragma once

#include <cstdint>

namespace platform {

// True for the statfs f_type of such a file system.
bool is_remote_file_system_type(int64_t statfs_type);

}  // namespace platform
