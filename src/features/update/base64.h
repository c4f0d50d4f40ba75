// Standard base64 (RFC 4648 with padding), the encoding of minisign key and signature lines and
// of the update settings' key text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update {

// The bytes of `text`, which must be base64 and nothing else (no blanks, no line breaks); none
// otherwise, and when libsodium, which decodes it, cannot be opened (sodium_library.h).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace update
