// The list form of arguments for the diagnostic log.
#include "app/entry/startup_log.h"

#include <cstdio>

#include "app/config/app_context.h"

namespace entry {

// Each argument is quoted; a backslash, a double quote and control bytes are escaped.
std::string args_list(std::span<const std::string> args) {
  std::string out = "[";
  bool first = true;
  for (const std::string& arg : args) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    for (const char ch : arg) {
      // Unsigned, so bytes from 0x80 up compare above 0x7f and are copied unchanged, which keeps
      // UTF-8 sequences whole.
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
          } else {
            out += ch;
          }
      }
    }
    out += '"';
  }
  return out + "]";
}

std::string startup_line(std::span<const std::string> args) {
  // Argument 0 is dropped; an empty span gives "[]".
  const auto rest = args.empty() ? args : args.subspan(1);
  return "startup v" + std::string(config::kVersion) + " args=" + args_list(rest);
}

}  // namespace entry
