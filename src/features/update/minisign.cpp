/*
 * Reads minisign public-key files and checks minisign signature files with libsodium. Both entry
 * points first make sure libsodium has started, then split the decoded text into lines with
 * lines_of, decode each binary line to an exact length with decode_exact, and copy fixed fields
 * out of it with bytes_at. verify runs its checks in a fixed order: the key id, then the Ed25519
 * signature over the file's BLAKE2b-512 hash, then the global signature over those signature bytes
 * plus the trusted comment. The first check that fails gives the returned reason.
 */
#include "features/update/minisign.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "features/update/base64.h"
#include "features/update/sodium_library.h"

namespace update::minisign {
namespace {

// The trusted comment is the text after kTrusted; only that text, not the prefix, goes into the
// global signature's message.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Both algorithm tags are kAlgorithmBytes long; "Ed" opens a key line and "ED" a prehashed
// signature line.
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";
constexpr size_t kAlgorithmBytes = 2;
constexpr size_t kSignatureBytes = crypto_sign_BYTES;
// The file is hashed to the largest BLAKE2b output, so the message that is signed is always 64
// bytes long.
constexpr size_t kHashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

// The lines of a file without their "\n" or "\r\n"; `count` lines are expected, and only empty
// lines may follow them.
std::optional<std::vector<std::string_view>> lines_of(std::string_view text, size_t count) {
  std::vector<std::string_view> lines;
  // Each pass takes the text up to the next '\n'. A final "\n" leaves no extra empty line, because
  // the loop stops once the text is used up. For example, "a\r\nb\n" gives {"a", "b"} and "a\n\nb"
  // gives {"a", "", "b"}.
  while (!text.empty()) {
    // find gives npos when no '\n' is left; clamping it to the size takes the unterminated last
    // line whole.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // end + 1 skips the '\n'. It is clamped so that the last line, which has no newline, does not
    // move past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  while (lines.size() > count && lines.back().empty()) lines.pop_back();
  if (lines.size() != count) return std::nullopt;
  return lines;
}

// A base64 line of exactly `bytes` bytes.
std::optional<std::string> decode_exact(std::string_view line, size_t bytes) {
  std::optional<std::string> decoded = decode_base64(line);
  // Because the length must match exactly, the later bytes_at copies never read past the decoded
  // bytes.
  if (!decoded || decoded->size() != bytes) return std::nullopt;
  return decoded;
}

// The caller must ensure that offset + N is at most from.size(); decode_exact guarantees this for
// every call here.
template <size_t N>
std::array<uint8_t, N> bytes_at(std::string_view from, size_t offset) {
  std::array<uint8_t, N> out;
  std::memcpy(out.data(), from.data() + offset, N);
  return out;
}

bool ed25519_valid(const std::array<uint8_t, kSignatureBytes>& signature, std::string_view message,
                   const PublicKey& key) {
  // libsodium returns 0 only for a valid signature.
  return sodium().sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.key.data()) == 0;
}

}  // namespace

std::variant<PublicKey, std::string> read_public_key(std::string_view file_base64) {
  // The library is started first, so a failure to load it is reported before any problem with the
  // file's format.
  if (const std::optional<std::string> why = load_sodium())
    return "the cryptography library cannot start (" + *why + ")";
  const std::optional<std::string> file = decode_base64(file_base64);
  if (!file) return std::string("the update key is not base64 text");
  const auto lines = lines_of(*file, 2);
  if (!lines || !(*lines)[0].starts_with(kUntrusted)) return std::string("the update key is not a minisign public key");
  // The line must hold 2 + 8 + 32 = 42 bytes: the tag, the key id at offset 2 and the key at
  // offset 10.
  const std::optional<std::string> key = decode_exact((*lines)[1], kAlgorithmBytes + 8 + crypto_sign_PUBLICKEYBYTES);
  if (!key || !key->starts_with(kKeyAlgorithm)) return std::string("the update key is not a minisign Ed25519 key");
  return PublicKey{bytes_at<8>(*key, kAlgorithmBytes), bytes_at<32>(*key, kAlgorithmBytes + 8)};
}

std::string key_id_text(const std::array<uint8_t, 8>& key_id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The bytes are walked from last to first, so {01,02,...,08} prints as "0807060504030201".
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    // The high half of the byte comes first, then the low half.
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 15];
  }
  return text;
}

std::optional<std::string> verify(std::string_view signed_file, std::string_view signature_file,
                                  const PublicKey& key) {
  if (const std::optional<std::string> why = load_sodium())
    return "the cryptography library cannot start (" + *why + ")";
  const auto lines = lines_of(signature_file, 4);
  if (!lines || !(*lines)[0].starts_with(kUntrusted) || !(*lines)[2].starts_with(kTrusted))
    return "the update signature is not a minisign signature file";
  // The signature line must hold 2 + 8 + 64 = 74 bytes, and the global line exactly 64.
  const std::optional<std::string> line = decode_exact((*lines)[1], kAlgorithmBytes + 8 + kSignatureBytes);
  const std::optional<std::string> global = decode_exact((*lines)[3], kSignatureBytes);
  if (!line || !global) return "the update signature is not a minisign signature file";
  // The legacy "Ed" form is refused here, even when its lengths fit.
  if (!line->starts_with(kHashedAlgorithm))
    return "the update signature is not of the prehashed Ed25519 kind (\"ED\")";

  // The key id is compared before any cryptography, so a package signed with another key is
  // reported with both ids.
  const auto key_id = bytes_at<8>(*line, kAlgorithmBytes);
  if (key_id != key.key_id)
    return "the update is signed with key " + key_id_text(key_id) + ", not with the trusted key " +
           key_id_text(key.key_id);
  const auto signature = bytes_at<kSignatureBytes>(*line, kAlgorithmBytes + 8);
  std::array<unsigned char, kHashBytes> hash;
  // The whole file is hashed without a key (nullptr, 0).
  sodium().generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(signed_file.data()),
                       signed_file.size(), nullptr, 0);
  // The signature covers the 64-byte hash, not the file itself.
  if (!ed25519_valid(signature, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()), key))
    return "the update package does not match its signature";

  // The global message is the 64 signature bytes followed by the comment. For example, "trusted
  // comment: file:x" gives 64 bytes + "file:x".
  std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
  global_message += (*lines)[2].substr(kTrusted.size());
  if (!ed25519_valid(bytes_at<kSignatureBytes>(*global, 0), global_message, key))
    return "the update signature's trusted comment does not match its global signature";
  return std::nullopt;
}

}  // namespace update::minisign
