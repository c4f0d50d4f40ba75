// The raw scan: whether a file's bytes hold the needle, read at most 1 MiB at a time.
//
// Each pass searches the bytes carried from the previous read followed by the new ones, in three
// forms: the bytes themselves (lower-cased unless the search is case-sensitive, case_fold.h),
// and two views that read them as UTF-16 little-endian units from an even and from an odd
// offset, where a unit whose high byte is 0 stands for its low byte (ASCII capitals folded) and
// any other unit for a 0 byte. So UTF-16LE text matches an ASCII needle wherever it begins, and
// UTF-8 text matches a needle in any case. Between reads only the last 3·L + 2 + kCaseContext
// bytes (L the needle's length) are kept: enough for a UTF-16 match (2·L bytes), for a
// lower-cased match, whose bytes in the file are at most three times the needle's (the Kelvin
// sign, three bytes, becomes k), and for the letters before it that decide a capital sigma's
// lower case. A capital sigma whose lower case waits for the next read is decided there, and at
// the end of the file by the bytes kept. The scan stops at the first match; a failed read (an
// interrupted one is retried) or the end of the file without a match is a miss. The end is a
// read that answers 0: a short read is no end, since a file that grows, or one on a FUSE or
// network file system, can answer short before it.
//
// A scanner belongs to one worker and keeps its buffers from file to file (and, when the worker
// lends it buffers of its own, from search to search); they grow to what the files need and no
// further, so a search over a few small files allocates a few KiB, not MiBs:
// the first read of a file asks for its recorded size and one byte more (at least 4 KiB), and a
// file that turns out larger is read on in pieces of 1 MiB. The scan gives up, as a miss, once
// the cancel flag is set, testing it before every read.
//
// No file costs more than the scan limit, whatever it claims: a path is opened as scan_limit.h
// says (a link only to a regular file, its own size within kMaxScannedBytes, on a file system
// that holds files), and a scan stops, as a miss, once it has read `limit` bytes (a file that
// grows while it is read).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/query/substring_finder.h"
#include "features/content/case_fold.h"
#include "features/content/scan_limit.h"

namespace content {

inline constexpr size_t kReadPiece = size_t(1) << 20;
// Bytes kept before a match for the letters that decide a capital sigma's lower case: more than
// any real run of apostrophes and combining marks between a letter and a sigma.
inline constexpr size_t kCaseContext = 64;

// The buffers of a scan, which a worker that outlives its search keeps for the next one.
struct ScanBuffers {
  std::vector<char> window;  // carried tail + the current read, as read
  std::vector<char> ascii;   // the window's bytes with their ASCII capitals folded
  std::vector<char> folded;  // the window's bytes case-folded
  std::vector<char> view;    // one UTF-16LE view at a time
};

class RawScanner {
 public:
  // The finder holds the needle as it is searched (lower-cased by text::lower unless
  // case-sensitive); it, the cancel flag and the buffers lent (when they are) must outlive the
  // scanner. Without buffers lent it uses its own.
  RawScanner(const query::SubstringFinder& finder, bool case_sensitive, const std::atomic<bool>& cancel,
             ScanBuffers* lent = nullptr);

  // Scans the open file from its current offset, reading at most `limit` bytes; `expected` is its
  // recorded size. A read that fails sets *unread (when given) to its errno.
  bool scan(int fd, uint64_t expected = kReadPiece, uint64_t limit = kMaxScannedBytes, int* unread = nullptr);
  // Opens the path for the content search (scan_limit.h) and scans it; a file that is not to be
  // read is a miss, and one that could not be opened or read sets *unread (when given).
  bool scan_path(const std::string& path, uint64_t expected = kReadPiece, int* unread = nullptr);

 private:
  bool pass_matches(size_t n);
  bool folded_matches(size_t n, TextEnd end = TextEnd::kLater);
  bool views_match(const char* bytes, size_t n);
  bool utf16_matches(const char* bytes, size_t n) const;
  bool view_matches(size_t n, size_t first);

  const query::SubstringFinder& finder_;
  const size_t needle_len_;
  const bool needle_all_zero_;
  const bool needle_has_zero_;  // the views are then built one unit at a time
  const bool case_sensitive_;
  const bool needle_ascii_;  // folded with fold_utf8_for_ascii
  bool sigma_waits_ = false;  // the last pass left a capital sigma for the next read to decide
  // Ignoring case, a needle with a long enough run of ASCII (case_fold.h) is first looked for
  // there, in the window's ASCII folding.
  const query::SubstringFinder anchor_;
  const bool anchor_is_needle_;
  // The needle as a view holds it, found in the bytes themselves (raw_scan.cpp).
  const query::SubstringFinder utf16_finder_;
  const std::atomic<bool>& cancel_;
  ScanBuffers own_;
  ScanBuffers& buffers_;  // own_, or the worker's
  std::vector<char>& window_;
  std::vector<char>& ascii_;
  std::vector<char>& folded_;
  std::vector<char>& view_;
};

}  // namespace content
