// The raw scan: whether a file's bytes hold the needle, read 1 MiB at a time.
//
// Each pass searches the bytes carried from the previous read followed by the new ones, in three
// forms: the bytes themselves (ASCII capitals folded unless the search is case-sensitive), and
// two views that read them as UTF-16 little-endian units from an even and from an odd offset,
// where a unit whose high byte is 0 stands for its low byte and any other unit for a 0 byte. So
// UTF-16LE text matches an ASCII needle wherever it begins. Between reads only the last 2·L + 2
// bytes (L the needle's length) are kept, which is enough for a match, or a UTF-16 match, that
// runs across the boundary of two reads. The scan stops at the first match; a failed read (an
// interrupted one is retried) or the end of the file without a match is a miss. The end is a read
// that answers 0: a short read is no end, since a file that grows, or one on a FUSE or network
// file system, can answer short before it.
//
// A scanner belongs to one worker and keeps its buffers from file to file, so scanning many
// small files costs no allocation per file; it needs about 2 MiB whatever the file's size.
#pragma once

#include <string>
#include <vector>

#include "core/query/substring_finder.h"

namespace content {

inline constexpr size_t kReadPiece = size_t(1) << 20;

class RawScanner {
 public:
  // The finder holds the needle as it is searched (lower-cased unless case-sensitive); it must
  // outlive the scanner.
  RawScanner(const query::SubstringFinder& finder, bool case_sensitive);

  // Scans the open file from its current offset.
  bool scan(int fd);
  // Opens the path as a regular file and scans it; a file that cannot be opened is a miss.
  bool scan_path(const std::string& path);

 private:
  bool pass_matches(size_t n);
  bool view_matches(const char* bytes, size_t n, size_t first);

  const query::SubstringFinder& finder_;
  const size_t needle_len_;
  const bool needle_all_zero_;
  const bool case_sensitive_;
  std::vector<char> window_;  // carried tail + the current read, as read
  std::vector<char> folded_;  // the window's bytes with ASCII capitals folded
  std::vector<char> view_;    // one UTF-16LE view at a time
};

}  // namespace content
