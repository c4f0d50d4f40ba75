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

// The folded form of a whole text.
std::string fold_text(std::string_view utf8);

}  // namespace content
