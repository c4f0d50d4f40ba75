/*
 * Makes a libsodium Ed25519 key pair for each signer and writes minisign-style public-key and
 * signature text from it. encode_base64 wraps libsodium's original-alphabet base64, and
 * public_key_base64 applies it twice: the settings text is the base64 of a two-line file whose
 * second line is itself base64. sign signs the file, or with "ED" its BLAKE2b hash, and then signs
 * that signature followed by the trusted comment as the global signature. Each constructor path
 * calls sodium_init before any other libsodium call.
 */
#include "test_signer.h"

#include <sodium.h>

#include <stdexcept>

#include "features/update/minisign.h"

namespace update::testing {
namespace {

// The explicit size keeps zero bytes, which key and signature bytes may contain.
std::string bytes_of(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

std::string signature_of(std::string_view message, const std::array<uint8_t, 64>& secret_key) {
  std::array<uint8_t, crypto_sign_BYTES> signature;
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key.data());
  return bytes_of(signature.data(), signature.size());
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// The lambda runs before the delegated constructor, so it must start libsodium itself before
// randombytes_buf can use it.
TestSigner::TestSigner() : TestSigner([] {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  std::array<uint8_t, 8> id;
  randombytes_buf(id.data(), id.size());
  return id;
}()) {}

// The id is stored as given, so two signers can share an id while holding different keys.
TestSigner::TestSigner(const std::array<uint8_t, 8>& key_id) : key_id_(key_id) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
}

std::string TestSigner::public_key_base64() const {
  // "Ed", the 8-byte id and the 32-byte public key make the 42-byte key line.
  const std::string key = "Ed" + bytes_of(key_id_.data(), 8) + bytes_of(public_key_.data(), 32);
  return encode_base64("untrusted comment: minisign public key " + minisign::key_id_text(key_id_) + "\n" +
                       encode_base64(key) + "\n");
}

std::string TestSigner::sign(std::string_view file, std::string_view trusted_comment,
                             std::string_view algorithm) const {
  std::string signed_bytes(file);
  // Only "ED" signs the 64-byte unkeyed BLAKE2b hash. Any other algorithm text signs the raw file
  // bytes.
  if (algorithm == "ED") {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                       nullptr, 0);
    signed_bytes = bytes_of(hash.data(), hash.size());
  }
  const std::string signature = signature_of(signed_bytes, secret_key_);
  // The global signature covers the signature bytes followed by the trusted comment, so changing
  // either breaks it.
  const std::string global = signature_of(signature + std::string(trusted_comment), secret_key_);
  // There are four lines: the untrusted comment, base64 of algorithm + id + signature, the trusted
  // comment, and base64 of the global signature.
  return "untrusted comment: signature from minisign secret key\n" +
         encode_base64(std::string(algorithm) + bytes_of(key_id_.data(), 8) + signature) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + encode_base64(global) + "\n";
}

}  // namespace update::testing
