#include "content/raw_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "content/regular_file.h"
#include "core/text/ascii.h"

namespace content {

RawScanner::RawScanner(const query::SubstringFinder& finder, bool case_sensitive)
    : finder_(finder), needle_len_(finder.needle().size()), case_sensitive_(case_sensitive) {
  window_.resize(2 * needle_len_ + kReadPiece + 2);
  if (!case_sensitive_) folded_.resize(window_.size());
  view_.reserve(kReadPiece / 2 + 1);
}

bool RawScanner::scan_path(const std::string& path) {
  const std::optional<RegularFile> file = RegularFile::open(path);
  return file && scan(file->fd());
}

bool RawScanner::scan(int fd) {
  const size_t keep = 2 * needle_len_ + 2;
  size_t carried = 0;
  for (;;) {
    const ssize_t got = ::read(fd, window_.data() + carried, kReadPiece);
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
    std::transform(window_.begin(), window_.begin() + std::ptrdiff_t(n), folded_.begin(), text::ascii_lower);
    searched = folded_.data();
  }
  if (n >= needle_len_ && finder_.find(searched, searched + n) != nullptr) return true;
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
