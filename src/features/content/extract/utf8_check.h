// Whether a stream of bytes, given piece by piece, is valid UTF-8 as a whole.
//
// A piece may end inside a character: the bytes of that last, unfinished sequence are held back
// (at most three) and checked with the bytes that finish it, so the answer never depends on
// where the pieces were cut. Each piece is checked once, by text::is_valid_utf8.
#pragma once

#include <string>
#include <string_view>

namespace extract {

class Utf8Check {
 public:
  // False from the first ill-formed sequence on.
  bool feed(std::string_view piece);
  // Whether the bytes so far are well-formed (an unfinished last character aside).
  bool valid() const { return valid_; }
  // The stream ended: false when it is ill-formed or ends inside a character.
  bool finish() const { return valid_ && held_.empty(); }

 private:
  bool valid_ = true;
  std::string held_;  // the start of a sequence that the last piece did not finish
};

}  // namespace extract
