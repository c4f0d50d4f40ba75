#include "features/content/extract/utf8_check.h"

#include <cstdint>

#include "base/text/utf8.h"

namespace extract {

namespace {

// The length of the sequence a byte begins: 1 for ASCII, a continuation byte or one that never
// begins a sequence (those are ill-formed alone, and is_valid_utf8 says so), else 2 to 4.
size_t sequence_length(char lead) {
  const auto b = uint8_t(lead);
  if (b >= 0xf0 && b <= 0xf4) return 4;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xc2 && b <= 0xdf) return 2;
  return 1;
}

// Where the unfinished sequence at the end of bytes begins; bytes.size() when none is.
size_t unfinished_from(std::string_view bytes) {
  const size_t lookback = std::min<size_t>(bytes.size(), 3);
  for (size_t back = 1; back <= lookback; ++back) {
    const size_t at = bytes.size() - back;
    if ((uint8_t(bytes[at]) & 0xc0) == 0x80) continue;  // a continuation byte: look further back
    return sequence_length(bytes[at]) > back ? at : bytes.size();
  }
  return bytes.size();
}

}  // namespace

bool Utf8Check::feed(std::string_view piece) {
  if (!valid_) return false;
  if (!held_.empty()) {
    // Finish the held sequence with the first bytes of this piece, then go on after them.
    const size_t wanted = sequence_length(held_[0]) - held_.size();
    const size_t taken = std::min(wanted, piece.size());
    held_.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    if (taken < wanted) return true;
    valid_ = text::is_valid_utf8(held_);
    held_.clear();
    if (!valid_) return false;
  }
  const size_t cut = unfinished_from(piece);
  valid_ = text::is_valid_utf8(piece.substr(0, cut));
  if (valid_) held_.assign(piece.substr(cut));
  return valid_;
}

}  // namespace extract
