// Simple Unicode case folding of raw bytes, for the raw scan that ignores case.
//
// A file's bytes are folded one code point at a time into a copy, and the search text is folded
// the same way, so a phrase matches wherever the file holds it in any case: ASCII and every
// other cased script alike (Latin, Greek with its final sigma, Cyrillic, Armenian, ...), and the
// compatibility letters that fold onto ASCII (the Kelvin sign onto k, the long s onto s). The
// folding is ICU's simple case folding (u_foldCase, default options), one code point onto one,
// so the copy never splits or joins characters; "ß" and "ss" stay apart.
//
// Bytes that are not UTF-8 are copied unchanged, so a text in a single-byte encoding folds its
// ASCII letters only, and a sequence cut by the edge of the bytes given stays as it is. A folded
// character may be one byte longer than the original (a two-byte letter whose fold takes three),
// so the copy needs room for fold_room(n) bytes. Runs of ASCII are folded eight bytes at a time;
// only the other bytes are decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace content {

// Room that fold_utf8 may need for n bytes.
constexpr size_t fold_room(size_t n) { return n + n / 2 + 4; }

// Folds n bytes of in into out, which has room for fold_room(n) bytes; the bytes written.
size_t fold_utf8(const char* in, size_t n, char* out);

// Where the phrase is ASCII, a match of it in folded bytes is made of ASCII letters and of the
// only two other letters that fold onto ASCII: the long s (U+017F) and the Kelvin sign (U+212A).
// This folds n bytes into out (room for n bytes) for such a phrase: ASCII capitals are folded
// eight bytes at a time, the two letters' sequences (C5 BF, E2 84 AA) become s and k, and every
// other byte is copied, so binary files and non-Latin text are never decoded. The ASCII bytes
// come out exactly as fold_utf8 gives them, separated where fold_utf8's are; the result differs
// from fold_utf8's only in letters no ASCII phrase can match. The bytes written.
size_t fold_utf8_for_ascii(const char* in, size_t n, char* out);

// The code points other than ASCII whose simple case folding is ASCII.
inline constexpr char32_t kFoldOntoAscii[] = {0x017f, 0x212a};

// Folds n bytes of in into out (n bytes) with only ASCII capitals folded; other bytes are copied.
void fold_ascii(const char* in, size_t n, char* out);

// The longest run of a folded phrase's bytes that only ASCII bytes of a file can match: ASCII
// other than the letters that other letters fold onto (s, k). Every match of the phrase in
// folded bytes holds it, with the file's bytes there ASCII, so bytes whose ASCII folding lacks it
// cannot match: fold_ascii and a search for it tell most of a file's bytes apart at ASCII speed.
std::string_view ascii_anchor(std::string_view folded_phrase);

// The folded form of a whole text.
std::string fold_text(std::string_view utf8);

}  // namespace content
