// How the process's heap gives memory back.
//
// glibc serves blocks under its mmap threshold from per-thread arenas, and by default raises that
// threshold to the size of every large block it frees. A scan's threads make and free many
// blocks of a few hundred KiB to a few MiB (folder listings, lower-case name arenas); with the
// moving threshold they end up in eight arenas that keep them after they are freed, about 25 MiB
// that a 1,000,000-entry scan holds through its peak for nothing. A fixed threshold maps such
// blocks directly, so freeing one returns it at once. Blocks below it are many and short-lived
// and stay in the arenas.
#pragma once

namespace memory_policy {

// Called once, first thing in the process, before any thread starts.
void return_large_blocks_at_once();

// Gives the free pages inside the arenas back to the system. Small blocks that many threads made
// and freed again (the listings of a placement of watches) leave the arenas holding pages that
// no block uses; an arena gives back only the free space at its top by itself.
void give_back_free_pages();

}  // namespace memory_policy
