#include "features/content/raw_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/regular_file.h"
#include "base/text/ascii.h"

namespace content {

namespace {

constexpr size_t kFirstPieceMin = size_t(4) << 10;
// An anchor of a byte or two (a blank, a letter) is in nearly every piece of text: no filter.
constexpr size_t kShortestUsefulAnchor = 3;

// The needle's UTF-16LE form without its last 0 byte: each byte followed by a 0, but the last.
std::string utf16_form(std::string_view needle) {
  std::string form;
  for (char c : needle) {
    form.push_back(c);
    form.push_back('\0');
  }
  if (!form.empty()) form.pop_back();
  return form;
}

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

RawScanner::RawScanner(const query::SubstringFinder& finder, bool case_sensitive, const std::atomic<bool>& cancel,
                       ScanBuffers* lent)
    : finder_(finder),
      needle_len_(finder.needle().size()),
      needle_all_zero_(finder.needle().find_first_not_of('\0') == std::string::npos),
      needle_has_zero_(finder.needle().find('\0') != std::string::npos),
      case_sensitive_(case_sensitive),
      needle_ascii_(text::is_ascii(finder.needle())),
      anchor_(case_sensitive ? std::string_view() : ascii_anchor(finder.needle())),
      anchor_is_needle_(anchor_.needle().size() == needle_len_),
      utf16_finder_(needle_has_zero_ ? std::string() : utf16_form(finder.needle())),
      cancel_(cancel),
      buffers_(lent ? *lent : own_),
      window_(buffers_.window),
      ascii_(buffers_.ascii),
      folded_(buffers_.folded),
      view_(buffers_.view) {}

bool RawScanner::scan_path(const std::string& path, uint64_t expected, int* unread) {
  const std::optional<platform::RegularFile> file = open_scanned(path, unread);
  return file && scan(file->fd(), expected, kMaxScannedBytes, unread);
}

bool RawScanner::scan(int fd, uint64_t expected, uint64_t limit, int* unread) {
  const size_t keep = 3 * needle_len_ + 2 + kCaseContext;
  size_t piece = first_piece(expected);
  size_t carried = 0;
  uint64_t left = limit;
  sigma_waits_ = false;
  for (;;) {
    if (cancel_.load(std::memory_order_relaxed) || left == 0) return false;
    char* window = room(window_, carried + piece);
    const ssize_t got = platform::read_some(fd, window + carried, size_t(std::min<uint64_t>(piece, left)));
    if (got == 0) return sigma_waits_ && folded_matches(carried, TextEnd::kHere);
    if (got < 0) {
      if (unread) *unread = errno;
      return false;
    }
    left -= uint64_t(got);
    const size_t n = carried + size_t(got);
    if (pass_matches(n)) return true;
    if (size_t(got) == piece) piece = kReadPiece;  // larger than recorded: read on in full pieces
    carried = std::min(n, keep);
    std::memmove(window, window + (n - carried), carried);
  }
}

bool RawScanner::pass_matches(size_t n) {
  sigma_waits_ = false;
  const char* const window = window_.data();
  if (case_sensitive_) return finder_.find(window, window + n) != nullptr || views_match(window, n);
  char* const ascii = room(ascii_, n);
  if (anchor_is_needle_ || anchor_.needle().size() >= kShortestUsefulAnchor) {
    // Only bytes whose ASCII folding holds the anchor can match; a needle that is its own anchor
    // (ASCII without k, nor an i at its end) matches exactly where the ASCII folding holds it.
    fold_ascii(window, n, ascii);
    if (anchor_.find(ascii, ascii + n) != nullptr && (anchor_is_needle_ || folded_matches(n))) return true;
  } else {
    if (folded_matches(n)) return true;
    fold_ascii(window, n, ascii);
  }
  return views_match(ascii, n);
}

// The window lower-cased as the needle was, and searched.
bool RawScanner::folded_matches(size_t n, TextEnd end) {
  char* const folded = room(folded_, fold_room(n));
  const size_t length = needle_ascii_ ? fold_utf8_for_ascii(window_.data(), n, folded)
                                      : fold_utf8(window_.data(), n, folded, end, &sigma_waits_);
  return finder_.find(folded, folded + length) != nullptr;
}

// Whether a UTF-16LE view of the window holds the needle; `bytes` are the window's n bytes, with
// their ASCII capitals folded when the search ignores case.
bool RawScanner::views_match(const char* bytes, size_t n) {
  // Without a 0 byte every unit of both views stands for 0, so only a needle of 0 bytes could
  // match there; text files take this shortcut and are searched once instead of three times.
  if (std::memchr(bytes, 0, n) == nullptr) return needle_all_zero_ && n / 2 >= needle_len_;
  if (!needle_has_zero_) return utf16_matches(bytes, n);
  return view_matches(n, 0) || view_matches(n, 1);
}

// For a needle without a 0 byte, a view matches exactly where the bytes hold each of its bytes
// followed by a 0 byte (its UTF-16LE form), at an even offset for one view and an odd one for the
// other; ignoring case, in the bytes with their ASCII capitals folded (a unit's high byte folds
// to 0 only from 0). The form is searched without its last 0 byte, whose first and last bytes
// then are the needle's, and that 0 is checked at each place found.
bool RawScanner::utf16_matches(const char* bytes, size_t n) const {
  const char* const end = bytes + n;
  for (const char* at = bytes; (at = utf16_finder_.find(at, end)) != nullptr; ++at) {
    const char* const last = at + utf16_finder_.needle().size();
    if (last < end && *last == 0) return true;
  }
  return false;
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
