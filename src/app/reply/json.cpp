#include "app/reply/json.h"

#include <charconv>
#include <cmath>

#include "base/text/utf8.h"

namespace reply {

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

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
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (!needs_escape(c)) continue;
    out.append(utf8.substr(run, i - run));
    append_escape(out, c);
    run = i + 1;
  }
  out.append(utf8.substr(run));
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
