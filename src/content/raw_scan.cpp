#include "content/raw_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/regular_file.h"
#include "core/text/ascii.h"

namespace content {

namespace {

// text::ascii_lower over a whole buffer, eight bytes at a time: in each byte below 0x80, bit 7 of
// (b + 0x3f) says b >= 'A' and bit 7 of (b + 0x25) says b > 'Z'; where exactly one holds the byte
// is a capital and gets its 0x20 bit. Bytes from 0x80 on never change.
void fold_ascii(const char* in, char* out, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    const uint64_t low7 = word & (0x7f * kOnes);
    const uint64_t capital = ((low7 + 0x3f * kOnes) ^ (low7 + 0x25 * kOnes)) & ~word & (0x80 * kOnes);
    word |= capital >> 2;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < n; ++i) out[i] = text::ascii_lower(in[i]);
}

}  // namespace

RawScanner::RawScanner(const query::SubstringFinder& finder, bool case_sensitive)
    : finder_(finder),
      needle_len_(finder.needle().size()),
      needle_all_zero_(finder.needle().find_first_not_of('\0') == std::string::npos),
      case_sensitive_(case_sensitive) {
  window_.resize(2 * needle_len_ + kReadPiece + 2);
  if (!case_sensitive_) folded_.resize(window_.size());
  view_.reserve(kReadPiece / 2 + 1);
}

bool RawScanner::scan_path(const std::string& path) {
  const std::optional<platform::RegularFile> file = platform::RegularFile::open(path);
  return file && scan(file->fd());
}

bool RawScanner::scan(int fd) {
  const size_t keep = 2 * needle_len_ + 2;
  size_t carried = 0;
  for (;;) {
    const ssize_t got = platform::read_some(fd, window_.data() + carried, kReadPiece);
    if (got <= 0) return false;
    const size_t n = carried + size_t(got);
    if (pass_matches(n)) return true;
    carried = std::min(n, keep);
    std::memmove(window_.data(), window_.data() + (n - carried), carried);
  }
}

bool RawScanner::pass_matches(size_t n) {
  const char* searched = window_.data();
  if (!case_sensitive_) {
    fold_ascii(window_.data(), folded_.data(), n);
    searched = folded_.data();
  }
  if (n >= needle_len_ && finder_.find(searched, searched + n) != nullptr) return true;
  // Without a 0 byte every unit of both views stands for 0, so only a needle of 0 bytes could
  // match there; text files take this shortcut and are searched once instead of three times.
  if (std::memchr(searched, 0, n) == nullptr) {
    const size_t units = n / 2;
    return needle_all_zero_ && units >= needle_len_;
  }
  return view_matches(searched, n, 0) || view_matches(searched, n, 1);
}

// The view of units that start at `first`, first + 2, ...: unit i covers bytes first + 2i and
// first + 2i + 1 and is taken while its high byte lies within the n bytes.
bool RawScanner::view_matches(const char* bytes, size_t n, size_t first) {
  const size_t units = n > first ? (n - first) / 2 : 0;
  if (units < needle_len_) return false;
  view_.resize(units);
  const char* unit = bytes + first;
  for (size_t i = 0; i < units; ++i, unit += 2) view_[i] = unit[1] == 0 ? unit[0] : 0;
  return finder_.find(view_.data(), view_.data() + units) != nullptr;
}

}  // namespace content
