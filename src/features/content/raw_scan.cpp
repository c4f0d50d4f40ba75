#include "features/content/raw_scan.h"

#include <algorithm>
#include <cstring>

#include "base/regular_file.h"
#include "features/content/case_fold.h"
#include "base/text/ascii.h"
#include "core/text/lower.h"

namespace content {

namespace {

constexpr size_t kFirstPieceMin = size_t(4) << 10;
// An anchor of a byte or two (a blank, a letter) is in nearly every piece of text: no filter.
constexpr size_t kShortestUsefulAnchor = 3;

// The first read of a file asks for its recorded size and one byte more, so that a file of the
// size recorded ends at the second read, rounded up to whole pages.
size_t first_piece(uint64_t expected) {
  if (expected >= kReadPiece) return kReadPiece;
  const size_t wanted = size_t(expected) + 1;
  return std::max(kFirstPieceMin, (wanted + kFirstPieceMin - 1) / kFirstPieceMin * kFirstPieceMin);
}

// Grows a buffer to at least `size` bytes; it never shrinks, so a worker allocates for its
// largest file only.
char* room(std::vector<char>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

}  // namespace

RawScanner::RawScanner(const query::SubstringFinder& finder, bool case_sensitive, const std::atomic<bool>& cancel)
    : finder_(finder),
      needle_len_(finder.needle().size()),
      needle_all_zero_(finder.needle().find_first_not_of('\0') == std::string::npos),
      case_sensitive_(case_sensitive),
      needle_ascii_(text::is_ascii(finder.needle())),
      anchor_(case_sensitive || needle_ascii_ ? std::string_view() : ascii_anchor(finder.needle())),
      cancel_(cancel) {}

bool RawScanner::scan_path(const std::string& path, uint64_t expected) {
  const std::optional<platform::RegularFile> file = platform::RegularFile::open(path, kScannedFileOpen);
  return file && file->size() <= kMaxScannedBytes && scan(file->fd(), expected);
}

bool RawScanner::scan(int fd, uint64_t expected, uint64_t limit) {
  const size_t keep = 3 * needle_len_ + 2;
  size_t piece = first_piece(expected);
  size_t carried = 0;
  uint64_t left = limit;
  for (;;) {
    if (cancel_.load(std::memory_order_relaxed) || left == 0) return false;
    char* window = room(window_, carried + piece);
    const ssize_t got = platform::read_some(fd, window + carried, size_t(std::min<uint64_t>(piece, left)));
    if (got <= 0) return false;
    left -= uint64_t(got);
    const size_t n = carried + size_t(got);
    if (pass_matches(n)) return true;
    if (size_t(got) == piece) piece = kReadPiece;  // larger than recorded: read on in full pieces
    carried = std::min(n, keep);
    std::memmove(window, window + (n - carried), carried);
  }
}

bool RawScanner::pass_matches(size_t n) {
  const char* searched = window_.data();
  size_t length = n;
  if (!case_sensitive_) {
    char* folded = room(folded_, fold_room(n));
    searched = folded;
    if (needle_ascii_) {
      length = fold_utf8_for_ascii(window_.data(), n, folded);
    } else if (anchor_.needle().size() < kShortestUsefulAnchor) {
      length = fold_utf8(window_.data(), n, folded);
    } else {
      fold_ascii(window_.data(), n, folded);
      length = anchor_.find(folded, folded + n) != nullptr ? fold_utf8(window_.data(), n, folded) : 0;
    }
  }
  if (length >= needle_len_ && finder_.find(searched, searched + length) != nullptr) return true;
  // Without a 0 byte every unit of both views stands for 0, so only a needle of 0 bytes could
  // match there; text files take this shortcut and are searched once instead of three times.
  if (std::memchr(window_.data(), 0, n) == nullptr) {
    const size_t units = n / 2;
    return needle_all_zero_ && units >= needle_len_;
  }
  return view_matches(n, 0) || view_matches(n, 1);
}

// The view of units that start at `first`, first + 2, ...: unit i covers bytes first + 2i and
// first + 2i + 1 and is taken while its high byte lies within the n bytes.
bool RawScanner::view_matches(size_t n, size_t first) {
  const size_t units = n > first ? (n - first) / 2 : 0;
  if (units < needle_len_) return false;
  char* view = room(view_, units);
  const char* unit = window_.data() + first;
  const bool fold = !case_sensitive_;
  for (size_t i = 0; i < units; ++i, unit += 2) {
    const char low = fold ? text::ascii_lower(unit[0]) : unit[0];
    view[i] = unit[1] == 0 ? low : 0;
  }
  return finder_.find(view, view + units) != nullptr;
}

}  // namespace content
