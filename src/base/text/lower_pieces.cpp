#include "base/text/lower_pieces.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/text/case_context.h"

namespace text {

namespace {

constexpr char kCasedStandIn = 'a';  // cased, not case-ignorable, lower-cases to itself

// Where the piece that starts at begin ends: at most max_piece (>= 4) bytes on. A cut before a
// byte that is not a continuation byte splits nothing; neither does a cut after three
// continuation bytes in a row, since a sequence holds at most three.
size_t piece_end(std::string_view s, size_t begin, size_t max_piece) {
  if (s.size() - begin <= max_piece) return s.size();
  const size_t limit = begin + max_piece;
  for (size_t end = limit; end + U8_MAX_LENGTH > limit; --end)
    if (!U8_IS_TRAIL(s[end])) return end;
  return limit;
}

// Lower-cases one piece onto out; a stand-in on a side tells a capital sigma at that edge that
// a cased letter lies beyond it. False when ICU fails.
bool lower_piece(std::string_view piece, bool stand_in_before, bool stand_in_after, std::string& out) {
  std::string padded;
  if (stand_in_before || stand_in_after) {
    padded.reserve(piece.size() + 2);
    if (stand_in_before) padded += kCasedStandIn;
    padded += piece;
    if (stand_in_after) padded += kCasedStandIn;
    piece = padded;
  }
  const size_t start = out.size();
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules (Turkish dotless i and the like), so the
  // result is the same on every machine.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(piece.data(), int32_t(piece.size())), sink,
                            nullptr, status);
  if (U_FAILURE(status)) return false;
  if (stand_in_after) out.pop_back();
  if (stand_in_before) out.erase(start, 1);
  return true;
}

}  // namespace

void append_lower_in_pieces(std::string_view utf8, size_t max_piece, std::string& out) {
  max_piece = std::max<size_t>(max_piece, U8_MAX_LENGTH);
  const size_t start = out.size();
  for (size_t begin = 0; begin < utf8.size();) {
    const size_t end = piece_end(utf8, begin, max_piece);
    const std::string_view piece = utf8.substr(begin, end - begin);
    const bool stand_in_before = begin > 0 && first_not_ignorable_from(piece, 0) == kCapitalSigma &&
                                 is_cased(last_not_ignorable_before(utf8, begin));
    const bool stand_in_after = end < utf8.size() &&
                                last_not_ignorable_before(piece, piece.size()) == kCapitalSigma &&
                                is_cased(first_not_ignorable_from(utf8, end));
    if (!lower_piece(piece, stand_in_before, stand_in_after, out)) {
      out.resize(start);  // keep the text as it was rather than half-mapped
      out.append(utf8);
      return;
    }
    begin = end;
  }
}

}  // namespace text
