// A throw-away minisign key pair made when a test runs, signing the way minisign does, so that
// no secret key ever sits in the repository.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace update::testing {

std::string encode_base64(std::string_view bytes);

class TestSigner {
 public:
  TestSigner();  // a fresh key pair with a random key id
  explicit TestSigner(const std::array<uint8_t, 8>& key_id);

  // The base64 of the two-line public-key file, the form of the update settings.
  std::string public_key_base64() const;

  // The text of the signature file of `file` ("ED": the BLAKE2b-512 hash signed), or with
  // `algorithm` "Ed" the unhashed legacy form.
  std::string sign(std::string_view file, std::string_view trusted_comment = "timestamp:1700000000\tfile:seekwell",
                   std::string_view algorithm = "ED") const;

  const std::array<uint8_t, 8>& key_id() const { return key_id_; }

 private:
  std::array<uint8_t, 8> key_id_;
  std::array<uint8_t, 32> public_key_;
  std::array<uint8_t, 64> secret_key_;
};

}  // namespace update::testing
