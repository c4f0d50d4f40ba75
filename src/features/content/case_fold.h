// The lower case of raw bytes, for the raw scan that ignores case: text::lower's own mapping, so
// that a phrase matches a file's bytes exactly where it matches the same text in a PDF or an
// Office document, whose text is lower-cased by text::lower itself.
//
// A file's bytes are lower-cased one code point at a time into a copy, and the search text is
// lower-cased by text::lower, so a phrase matches wherever the file holds it in any case: ASCII
// and every other cased script alike (Latin, Greek, Cyrillic, Armenian, ...). It is the full
// mapping of the root locale: the capital I with a dot above becomes i and a combining dot, the
// Kelvin sign k; the long s and "ß" are small letters already, so "ſ" never matches "s" nor "ß"
// "ss". A capital sigma becomes the final small sigma by the letters around it
// (base/text/case_context.h), looked at within the bytes given: where they end before that is
// told and more bytes follow, the sigma is left as it is (no lower-cased phrase holds a capital
// sigma), and the caller, who carries the last bytes on to its next read, is told that one waits.
//
// Bytes that are not UTF-8 are copied unchanged, as text::lower passes them on, so a text in a
// single-byte encoding folds its ASCII letters only, and a sequence cut by the edge of the bytes
// given stays as it is. A lower-cased character may be one byte longer than the original (a
// two-byte letter whose lower case takes three), so the copy needs room for fold_room(n) bytes.
// Runs of ASCII are folded eight bytes at a time; only the other bytes are decoded.
#pragma once

#include <cstddef>
#include <string_view>

namespace content {

// Room that fold_utf8 may need for n bytes.
constexpr size_t fold_room(size_t n) { return n + n / 2 + 4; }

// Whether the text goes on after the bytes given, where a capital sigma's context may lie.
enum class TextEnd { kHere, kLater };

// Lower-cases n bytes of in into out, which has room for fold_room(n) bytes; the bytes written.
// With TextEnd::kLater, *sigma_waits (when given) tells whether a capital sigma was left as it
// is for want of the bytes that follow.
size_t fold_utf8(const char* in, size_t n, char* out, TextEnd end = TextEnd::kHere, bool* sigma_waits = nullptr);

// Where the phrase is ASCII, a match of it in lower-cased bytes is made of ASCII letters and of
// the only two other letters whose lower case holds ASCII: the capital I with a dot above
// (U+0130, i and a combining dot) and the Kelvin sign (U+212A, k). This folds n bytes into out
// (room for n bytes) for such a phrase: ASCII capitals are folded eight bytes at a time, the
// Kelvin sign's sequence (E2 84 AA) becomes k, the dotted I's (C4 B0) i and one byte from 0x80
// on (as the combining dot is), and every other byte is copied, so binary files and non-Latin
// text are never decoded. The ASCII bytes come out exactly as fold_utf8 gives them, separated
// where fold_utf8's are; the result differs from fold_utf8's only in letters no ASCII phrase can
// match. The bytes written.
size_t fold_utf8_for_ascii(const char* in, size_t n, char* out);

// The code points other than ASCII whose lower case holds ASCII.
inline constexpr char32_t kFoldOntoAscii[] = {0x0130, 0x212a};

// Folds n bytes of in into out (n bytes) with only ASCII capitals folded; other bytes are copied.
void fold_ascii(const char* in, size_t n, char* out);

// The longest run of a lower-cased phrase's bytes that only ASCII bytes of a file can match:
// ASCII but k (the Kelvin sign's lower case) and an i that ends the phrase (the dotted capital
// I's lower case is i and a combining dot, so its i can only end a match). Every match of the
// phrase in lower-cased bytes holds it, with the file's bytes there ASCII, so bytes whose ASCII
// folding lacks it cannot match: fold_ascii and a search for it tell most of a file's bytes apart
// at ASCII speed.
std::string_view ascii_anchor(std::string_view folded_phrase);

}  // namespace content
