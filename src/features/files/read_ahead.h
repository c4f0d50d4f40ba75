// Warming the page cache for the files a batch for the Trash will compare.
//
// Each copy and the file that relies on it are read at the file's own move, one after the other
// (same_bytes.h). Asking the kernel beforehand to read them in (POSIX_FADV_WILLNEED) lets the
// disk fetch the whole batch at once instead of one file per move. Nothing read ahead is kept or
// trusted: it is a hint about what to cache, never a statement about the bytes at the move, so a
// path that cannot be opened, or is no regular file, is simply passed over.
#pragma once

#include <string>
#include <vector>

namespace files {

// Hints every path to the kernel, on up to `threads` threads (0: the online processors, at most 8).
void read_ahead(const std::vector<std::string>& paths, unsigned threads);

}  // namespace files
