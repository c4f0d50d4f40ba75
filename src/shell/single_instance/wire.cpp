#include "shell/single_instance/wire.h"

#include <cstdint>

#include "shell/single_instance/single_instance.h"

namespace single_instance {

namespace {

void put_u32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

std::optional<uint32_t> get_u32(const ReadExact& read) {
  unsigned char bytes[4];
  if (!read(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

std::optional<std::string> encode_handover(const Handover& handover) {
  const size_t count = handover.args.size() + 1;
  if (count > kMaxTexts) return std::nullopt;
  std::string out;
  put_u32(out, static_cast<uint32_t>(count));
  size_t total = 0;
  auto put_text = [&](const std::string& text) {
    total += text.size();
    put_u32(out, static_cast<uint32_t>(text.size()));
    out += text;
    return text.size() <= kMaxText && total <= kMaxMessage;
  };
  if (!put_text(handover.cwd)) return std::nullopt;
  for (const std::string& arg : handover.args) {
    if (!put_text(arg)) return std::nullopt;
  }
  return out;
}

std::optional<Handover> decode_handover(const ReadExact& read) {
  const std::optional<uint32_t> count = get_u32(read);
  if (!count || *count == 0 || *count > kMaxTexts) return std::nullopt;
  std::vector<std::string> texts;
  size_t total = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    const std::optional<uint32_t> size = get_u32(read);
    if (!size || *size > kMaxText || total + *size > kMaxMessage) return std::nullopt;
    total += *size;
    std::string text(*size, '\0');
    if (!read(text.data(), text.size())) return std::nullopt;
    texts.push_back(std::move(text));
  }
  Handover handover{{texts.begin() + 1, texts.end()}, std::move(texts.front())};
  return handover;
}

}  // namespace single_instance
