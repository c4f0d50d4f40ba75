#include "features/content/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/text/ascii.h"
#include "base/text/case_context.h"
#include "base/text/code_point.h"
#include "base/text/lower.h"
#include "core/query/substring_finder.h"

namespace content {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Eight bytes with their ASCII capitals folded at once: in each byte below 0x80, bit 7 of
// (b + 0x3f) says b >= 'A' and bit 7 of (b + 0x25) says b > 'Z'; where exactly one holds, the
// byte is a capital. Bytes from 0x80 on never change.
uint64_t fold_ascii_word(uint64_t word) {
  const uint64_t low7 = word & (0x7f * kOnes);
  const uint64_t capital = ((low7 + 0x3f * kOnes) ^ (low7 + 0x25 * kOnes)) & ~word & (0x80 * kOnes);
  return word | (capital >> 2);
}

// Writes the lower case of the well-formed sequence of `length` bytes (three or four) holding
// c. Every such code point lower-cases to one code point of at most one byte more (the tests
// hold this against text::lower); one that did not would keep its bytes, within fold_room.
size_t put_lowered(char32_t c, const char* sequence, size_t length, char* out) {
  const auto lowered = char32_t(u_tolower(UChar32(c)));
  if (lowered == c || U8_LENGTH(lowered) > int32_t(length) + 1) {
    std::memcpy(out, sequence, length);
    return length;
  }
  size_t written = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(out), written, UChar32(lowered));
  return written;
}

// The lower case of every two-byte code point (U+0080 to U+07FF: Latin, Greek, Cyrillic,
// Armenian, Hebrew, Arabic...), as text::lower gives it, looked up rather than decoded and
// mapped for each letter of a text. The capital sigma keeps its bytes: its lower case depends on
// the letters around it, and is given once the rest is lower-cased (put_sigmas).
struct FoldedPair {
  char bytes[4];
  uint8_t length;
};

const std::array<FoldedPair, 0x800>& two_byte_folds() {
  static const std::array<FoldedPair, 0x800> folds = [] {
    std::array<FoldedPair, 0x800> made{};
    for (char32_t c = 0x80; c < made.size(); ++c) {
      char sequence[2];
      size_t length = 0;
      U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(sequence), length, UChar32(c));
      const std::string lowered =
          c == char32_t(text::kCapitalSigma) ? std::string(sequence, length) : text::lower({sequence, length});
      std::memcpy(made[c].bytes, lowered.data(), std::min(lowered.size(), sizeof made[c].bytes));
      made[c].length = uint8_t(lowered.size());
    }
    return made;
  }();
  return folds;
}

const query::SubstringFinder& capital_sigma() {
  static const query::SubstringFinder sequence("\xCE\xA3");
  return sequence;
}

// Gives each capital sigma left in n lower-cased bytes its lower case, by the letters around it
// there: lower-casing keeps every character as cased and as case-ignorable as it was (the tests
// hold this for every code point), and no other character lower-cases to a capital sigma's bytes,
// so they decide as the letters of the text did. One whose letters after it run past the bytes
// while the text goes on is left as it is, and *waits (when given) is set.
void put_sigmas(char* out, size_t n, TextEnd end, bool* waits) {
  const std::string_view text(out, n);
  for (const char* at = out; (at = capital_sigma().find(at, out + n)) != nullptr; at += 2) {
    const size_t i = size_t(at - out);
    const bool preceded = text::is_cased(text::last_not_ignorable_before(text, i));
    const size_t next = text::skip_case_ignorable(text, i + 2);
    if (preceded && next == n && end == TextEnd::kLater) {
      if (waits) *waits = true;
      continue;
    }
    const bool followed = next < n && text::is_cased(text::code_point_at(text, next).value);
    std::memcpy(out + i, preceded && !followed ? "\xCF\x82" : "\xCF\x83", 2);  // final, or not
  }
}

}  // namespace

size_t fold_utf8(const char* in, size_t n, char* out, TextEnd end, bool* sigma_waits) {
  const std::array<FoldedPair, 0x800>& pairs = two_byte_folds();
  const std::string_view bytes(in, n);
  if (sigma_waits) *sigma_waits = false;
  size_t i = 0, o = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      const uint64_t high = word & (0x80 * kOnes);
      // The ASCII bytes before the first other one are folded together; there is room for the
      // whole word, since the output never runs ahead of fold_room by eight bytes.
      const size_t ascii = high == 0 ? 8 : size_t(__builtin_ctzll(high)) / 8;
      if (ascii > 0) {
        word = fold_ascii_word(word);
        std::memcpy(out + o, &word, 8);
        i += ascii;
        o += ascii;
        continue;
      }
    } else if (uint8_t(in[i]) < 0x80) {
      out[o++] = text::ascii_lower(in[i++]);
      continue;
    }
    const auto lead = uint8_t(in[i]);
    if (lead >= 0xc2 && lead <= 0xdf && i + 1 < n && (uint8_t(in[i + 1]) & 0xc0) == 0x80) {
      const FoldedPair& pair = pairs[(char32_t(lead & 0x1f) << 6) | (uint8_t(in[i + 1]) & 0x3f)];
      std::memcpy(out + o, pair.bytes, 4);
      o += pair.length;
      i += 2;
      continue;
    }
    if (lead < 0xc2 || lead > 0xf4) {  // a continuation byte, or one that never begins a sequence
      out[o++] = in[i++];
      continue;
    }
    const text::CodePoint point = text::code_point_at(bytes, i);
    if (point.value < 0) {
      std::memcpy(out + o, in + i, point.length);
      o += point.length;
    } else {
      o += put_lowered(char32_t(point.value), in + i, point.length, out + o);
    }
    i += point.length;
  }
  put_sigmas(out, o, end, sigma_waits);
  return o;
}

void fold_ascii(const char* in, size_t n, char* out) {
  // 16 bytes a step, in the compare every x86-64 processor has (signed): b + 0x3f wraps 'A'..'Z'
  // onto -128..-103 and every other byte onto -102..127.
  using Bytes = int8_t __attribute__((vector_size(16)));
  size_t i = 0;
  for (; i + sizeof(Bytes) <= n; i += sizeof(Bytes)) {
    Bytes bytes;
    std::memcpy(&bytes, in + i, sizeof bytes);
    const auto capital = Bytes(Bytes(bytes + int8_t(0x3f)) < int8_t(-102));
    bytes |= capital & int8_t(0x20);
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    word = fold_ascii_word(word);
    std::memcpy(out + i, &word, 8);
  }
  for (; i < n; ++i) out[i] = text::ascii_lower(in[i]);
}

namespace {

// One of the two letters other than ASCII whose lower case holds ASCII: its UTF-8 bytes, found
// as the name search finds a name, and what stands for its lower case (never longer). Its lead
// byte begins a sequence wherever it stands (it is no continuation byte), so every place that
// holds the whole sequence is one that fold_utf8 decodes as the letter.
struct OntoAscii {
  query::SubstringFinder sequence;
  std::string_view folded;

  // Where the next of its sequences starts in [from, end), or end.
  const char* next(const char* from, const char* end) const {
    const char* at = sequence.find(from, end);
    return at ? at : end;
  }
};

// i and a combining dot above, whose last byte stands for the dot: no ASCII phrase matches it.
const OntoAscii& dotted_capital_i() {
  static const OntoAscii letter{query::SubstringFinder("\xC4\xB0"), "i\x87"};
  return letter;
}

const OntoAscii& kelvin_sign() {
  static const OntoAscii letter{query::SubstringFinder("\xE2\x84\xAA"), "k"};
  return letter;
}


}  // namespace

size_t fold_utf8_for_ascii(const char* in, size_t n, char* out) {
  fold_ascii(in, n, out);
  // Each of the letters becomes what stands for its lower case, the bytes after it moving up;
  // the bytes ASCII folding left as they were (all from 0x80 on) hold the sequences as the input
  // did.
  const OntoAscii* const letters[2] = {&dotted_capital_i(), &kelvin_sign()};
  const char* const end = out + n;
  const char* next[2] = {letters[0]->next(out, end), letters[1]->next(out, end)};
  char* to = out + (std::min(next[0], next[1]) - out);
  const char* from = to;
  while (next[0] < end || next[1] < end) {
    const size_t which = next[0] < next[1] ? 0 : 1;
    const OntoAscii& letter = *letters[which];
    std::memmove(to, from, size_t(next[which] - from));
    to += next[which] - from;
    std::memcpy(to, letter.folded.data(), letter.folded.size());
    to += letter.folded.size();
    from = next[which] + letter.sequence.needle().size();
    next[which] = letter.next(from, end);
  }
  std::memmove(to, from, size_t(end - from));
  return size_t(to + (end - from) - out);
}

std::string_view ascii_anchor(std::string_view folded_phrase) {
  // The dotted capital I is i and a combining dot: its i ends a match or matches nothing.
  const size_t last = folded_phrase.size() - 1;
  const auto anchors = [&](size_t i) {
    const char c = folded_phrase[i];
    return uint8_t(c) < 0x80 && c != 'k' && !(c == 'i' && i == last);
  };
  std::string_view best;
  for (size_t i = 0; i < folded_phrase.size();) {
    if (!anchors(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < folded_phrase.size() && anchors(end)) ++end;
    if (end - i > best.size()) best = folded_phrase.substr(i, end - i);
    i = end;
  }
  return best;
}

}  // namespace content
