/*
 * Makes the per-launch secret as lowercase hex of kSecretBytes kernel random bytes, which gives
 * twice as many characters. It also compares an offered secret with the real one.
 */
#include "shell/secret.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace shell {

std::string make_secret() {
  std::array<uint8_t, kSecretBytes> bytes;
  size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // Interrupted calls are retried, and short reads continue where they stopped, so every byte is
    // filled before encoding.
    if (n < 0 && errno == EINTR) continue;
    // Any other failure throws rather than returning a partly random secret.
    if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    filled += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are OR-ed over every byte with no early exit, so the time depends only on the
  // length.
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace shell
