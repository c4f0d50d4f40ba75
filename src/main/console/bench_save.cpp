#include "main/console/bench_save.h"

#include <cstdint>
#include <string_view>

#include "core/persist/persist.h"

namespace console {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// The code point of the valid UTF-8 sequence at the start of s and its length; length 0 when
// s does not start with one (overlong forms, surrogates and values past U+10FFFF are invalid).
struct Decoded {
  char32_t code = 0;
  size_t length = 0;
};

Decoded decode_one(std::string_view s) {
  const auto byte = [&](size_t i) { return uint8_t(s[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // Lead bytes C2..DF, E0..EF and F0..F4 start sequences of two, three and four bytes.
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0) return {};
  constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};  // below these a form is overlong
  const char32_t min = kMin[length];
  char32_t code = lead & (0x7F >> length);
  if (s.size() < length) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

void append_char(std::string& out, char32_t code, std::string_view bytes) {
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case 0: out += "\\0"; return;
    default: break;
  }
  if (code >= 0x20 && !(code >= 0x7F && code <= 0x9F)) {
    out += bytes;
    return;
  }
  std::string digits;
  for (char32_t rest = code; rest != 0; rest >>= 4) digits.insert(digits.begin(), kLowerHex[rest & 15]);
  out += "\\u{" + digits + "}";
}

}  // namespace

std::string debug_form(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return "None";
  const std::string& bytes = folder->native();
  std::string out = "Some(\"";
  for (size_t at = 0; at < bytes.size();) {
    const std::string_view rest = std::string_view(bytes).substr(at);
    const Decoded d = decode_one(rest);
    if (d.length == 0) {
      const uint8_t b = uint8_t(rest[0]);
      out += {'\\', 'x', kUpperHex[b >> 4], kUpperHex[b & 15]};
      ++at;
      continue;
    }
    append_char(out, d.code, rest.substr(0, d.length));
    at += d.length;
  }
  return out + "\")";
}

void run_bench_save(const mft::VolumeIndex& index, std::ostream& out, std::ostream& err) {
  const persist::SaveResult saved = persist::save(index);
  if (saved.ok()) out << "Index cached to " << debug_form(persist::index_dir()) << "\n";
  else err << "cache save failed: " << saved.error << "\n";
}

}  // namespace console
