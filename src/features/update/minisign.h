// Minisign signatures (Ed25519 through libsodium), the form every update package is signed in.
//
// A public-key file has two lines: "untrusted comment: ..." and the base64 of "Ed", the 8-byte
// key id and the 32-byte Ed25519 key. A signature file has four: "untrusted comment: ...", the
// base64 of "ED", the signer's key id and the 64-byte signature of the BLAKE2b-512 hash of the
// signed file, then "trusted comment: <text>" and the base64 of the global signature, which
// signs the 64 signature bytes followed by <text>.
//
// A file is accepted only when the key ids match, the signature verifies over the file's hash
// and the global signature verifies, so neither the file nor the trusted comment can be changed
// without the secret key. The unhashed legacy form ("Ed") is refused: packages are signed
// prehashed, and accepting both would only widen what a forged signature may try.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace update::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id;
  std::array<uint8_t, 32> key;
};

// The key of a public-key file given as the base64 of its whole text (the form of the update
// settings), or the reason it is not one.
std::variant<PublicKey, std::string> read_public_key(std::string_view file_base64);

// The key id as minisign prints it: 16 upper-case hex digits, most significant byte first.
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

// Empty when `signature_file` (the text of a signature file) is a valid signature of `signed_file`
// by `key`; otherwise the reason.
std::optional<std::string> verify(std::string_view signed_file, std::string_view signature_file,
                                  const PublicKey& key);

}  // namespace update::minisign
