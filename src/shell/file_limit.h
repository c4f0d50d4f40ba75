// The number of files the process may hold open, raised for the transport's connections.
//
// Every connection holds one descriptor. Linux starts a process with a soft limit of 1024, far
// below the connections the transport serves at once under a flood, while the hard limit is
// usually far above it; only the soft limit is raised, up to the hard one. The transport polls
// its sockets, so descriptors above 1024 are safe.
#pragma once

#include <sys/resource.h>

namespace shell {

// Raises the soft limit of open files to `wanted`, or to the hard limit when that is lower;
// never lowers it. Best effort: a refusal leaves the limit as it was.
void raise_open_file_limit(rlim_t wanted);

}  // namespace shell
