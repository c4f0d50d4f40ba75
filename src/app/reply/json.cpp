#include "app/reply/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/text/utf8.h"

namespace reply {

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The number of bytes `text` starts with that need no escape, tested eight at a time: a reply
// of many paths is mostly such bytes. In each word a byte equal to '"' or '\\', or below 0x20,
// sets its high bit in `special` (a borrow may set bytes above it too, which only sends the
// loop to the word's bytes one by one).
size_t plain_prefix(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = kOnes * 0x80;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    const uint64_t special =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word);
    if (special & kHigh) break;
  }
  while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(code, sizeof code);
    }
  }
}

}  // namespace

void append_null(std::string& out) { out += "null"; }

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_int(std::string& out, int64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void append_uint(std::string& out, uint64_t value) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void append_uint128(std::string& out, uint128 value) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = char('0' + unsigned(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(p, end);
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) return append_null(out);
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void append_string(std::string& out, std::string_view utf8) {
  if (!text::is_valid_utf8(utf8)) return append_string(out, text::from_utf8_lossy(utf8));
  out.push_back('"');
  for (;;) {
    const size_t plain = plain_prefix(utf8);
    out.append(utf8.substr(0, plain));
    if (plain == utf8.size()) break;
    append_escape(out, static_cast<unsigned char>(utf8[plain]));
    utf8.remove_prefix(plain + 1);
  }
  out.push_back('"');
}

std::string& Object::key(std::string_view name) {
  if (has_member_) out_.push_back(',');
  has_member_ = true;
  append_string(out_, name);
  out_.push_back(':');
  return out_;
}

std::string& Array::element() {
  if (has_element_) out_.push_back(',');
  has_element_ = true;
  return out_;
}

}  // namespace reply
