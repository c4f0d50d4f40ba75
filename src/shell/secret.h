// The per-launch secret that every request to the shell's server must carry.
//
// 256 bits from the kernel's random source (getrandom), written as 64 lower-case hex digits so
// that it travels unchanged in a URL query and a header. It lives in memory only: it is put into
// the page address and the pages the server serves, and is never logged or printed.
#pragma once

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::size_t kSecretBytes = 32;

// A fresh secret. Throws std::system_error when the kernel cannot supply random bytes.
std::string make_secret();

// Compares in time that depends only on the lengths, so that timing does not tell an attacker
// how much of a guess was right.
bool secrets_equal(std::string_view a, std::string_view b);

}  // namespace shell
