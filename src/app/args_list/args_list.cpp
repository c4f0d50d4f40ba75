/*
 * Formats a command line for the log as a bracketed, comma-separated list of double-quoted
 * arguments, escaping byte by byte so that control characters appear as readable escapes and not
 * as raw bytes.
 */
#include "app/args_list/args_list.h"

#include <cstdio>

namespace args_list {

namespace {

// A control character by its code point, "\u{1b}".
void append_code(std::string& out, unsigned code) {
  // Codes that reach this point are below 0x100, so the escape is at most six characters plus the
  // terminator.
  char buf[12];
  std::snprintf(buf, sizeof buf, "\\u{%x}", code);
  out += buf;
}

}  // namespace

std::string args_list(std::span<const std::string> args) {
  std::string out = "[";
  bool first = true;
  for (const std::string& arg : args) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    for (size_t i = 0; i < arg.size(); ++i) {
      const auto c = static_cast<unsigned char>(arg[i]);
      // U+0080..U+009F, the other control characters, are 0xC2 and a byte 0x80..0x9F in UTF-8.
      if (c == 0xC2 && i + 1 < arg.size() && (static_cast<unsigned char>(arg[i + 1]) & 0xE0) == 0x80) {
        append_code(out, static_cast<unsigned char>(arg[++i]));
        continue;
      }
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            append_code(out, c);
          } else {
            // Every other byte, including a lone 0xC2 and the bytes of longer UTF-8 sequences, is
            // copied unchanged.
            out += arg[i];
          }
      }
    }
    out += '"';
  }
  return out + "]";
}

}  // namespace args_list
