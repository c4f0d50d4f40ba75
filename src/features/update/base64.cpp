/*
 * Decodes base64 with libsodium into a buffer of 3 bytes per 4 characters plus 3, then trims it to
 * the decoded length. Any character left unparsed gives none.
 */
#include "features/update/base64.h"

#include "features/update/sodium_library.h"

namespace update {

std::optional<std::string> decode_base64(std::string_view text) {
  if (load_sodium()) return std::nullopt;
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium().base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace update
