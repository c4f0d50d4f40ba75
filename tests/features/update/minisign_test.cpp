// The minisign check: what verifies, and every way a package or its signature can be wrong.
#include "features/update/minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "test_signer.h"

namespace update::minisign {
namespace {

using testing::TestSigner;

// Built with an explicit length so the bytes after the embedded NUL stay in the string. "\x7f" and
// "ELF" are separate literals so the hex escape does not swallow the 'E', which is a hex digit.
const std::string kPackage = std::string("\x7f" "ELF new program\0bytes", 21);

// std::get throws if the signer's key did not read back, ending the test.
PublicKey key_of(const TestSigner& signer) { return std::get<PublicKey>(read_public_key(signer.public_key_base64())); }

// Splits at each '\n' and writes every line back with a '\n', putting `line` in place of line
// `index` (counting from 0). It is used on signature files from sign(), each of whose lines ends
// in '\n'.
std::string replace_line(const std::string& file, size_t index, const std::string& line) {
  std::string out;
  size_t start = 0;
  for (size_t i = 0; start < file.size(); ++i) {
    const size_t end = file.find('\n', start);
    out += (i == index ? line : file.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return out;
}

// Returns line `index` (counting from 0) without its '\n'. In a signature file, index 1 is the
// signature line and index 3 is the global signature.
std::string line_of(const std::string& file, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

// The changed character always differs from the old one. kPackage[5] is 'n', so it becomes 'A'.
std::string flip_char(std::string text, size_t at) {
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

// The key is 2 + 8 + 32 = 42 bytes, which is 56 base64 characters. Adding the 39-character comment
// prefix, 16 hex digits and two newlines gives 113 bytes, whose base64 is 38 * 4 = 152 characters.
TEST(Minisign, PublicKeyFileIs152CharactersAndReadsBack) {
  const TestSigner signer;
  ASSERT_EQ(signer.public_key_base64().size(), 152u);
  EXPECT_EQ(key_of(signer).key_id, signer.key_id());
}

TEST(Minisign, KeyIdIsPrintedMostSignificantByteFirst) {
  // The eight id bytes are printed from the last to the first: 0x3B, the last byte, leads the
  // text.
  EXPECT_EQ(key_id_text({0xD7, 0x57, 0x4B, 0xE7, 0x9A, 0x6C, 0x67, 0x3B}), "3B676C9AE74B57D7");
}

// error_start is a prefix because the "another key" message continues past the key id. The key
// with the trusted id but other bytes passes the id check, so it is caught only as a package
// mismatch. The "three lines" case cuts the text at the newline before the final one, dropping the
// global signature line. Prehashing is told by "ED" against "Ed".
TEST(Minisign, VerifiesOnlyAnIntactSignatureByTheTrustedKey) {
  const TestSigner signer;
  const TestSigner other;
  const TestSigner same_id_other_key(signer.key_id());
  const std::string good = signer.sign(kPackage);
  struct Case {
    const char* what;
    std::string package;
    std::string signature;
    std::optional<std::string> error_start;  // none: accepted
  } cases[] = {
      {"good", kPackage, good, std::nullopt},
      {"CRLF line ends", kPackage, replace_line(replace_line(good, 0, "untrusted comment: x\r"), 2,
                                                "trusted comment: timestamp:1700000000\tfile:seekwell\r"),
       std::nullopt},
      {"another key", kPackage, other.sign(kPackage), "the update is signed with key " +
                                                          key_id_text(other.key_id()) + ", not with the trusted key"},
      {"another key under the trusted key id", kPackage, same_id_other_key.sign(kPackage),
       "the update package does not match its signature"},
      {"a flipped byte in the package", flip_char(kPackage, 5), good,
       "the update package does not match its signature"},
      {"a truncated package", kPackage.substr(0, 10), good, "the update package does not match its signature"},
      {"a changed trusted comment", kPackage, replace_line(good, 2, "trusted comment: timestamp:1700000001"),
       "the update signature's trusted comment does not match its global signature"},
      {"the global signature of another signature", kPackage, replace_line(good, 3, line_of(signer.sign("other"), 3)),
       "the update signature's trusted comment does not match its global signature"},
      {"legacy unhashed form", kPackage, signer.sign(kPackage, "c", "Ed"),
       "the update signature is not of the prehashed Ed25519 kind"},
      {"signature line not base64", kPackage, replace_line(good, 1, "RWQ!!!!"),
       "the update signature is not a minisign signature file"},
      {"signature line too short", kPackage, replace_line(good, 1, "RWQAAAAA"),
       "the update signature is not a minisign signature file"},
      {"global signature not base64", kPackage, replace_line(good, 3, "%%%"),
       "the update signature is not a minisign signature file"},
      {"no untrusted comment", kPackage, replace_line(good, 0, "comment: x"),
       "the update signature is not a minisign signature file"},
      {"no trusted comment", kPackage, replace_line(good, 2, "timestamp:1700000000"),
       "the update signature is not a minisign signature file"},
      {"three lines", kPackage, good.substr(0, good.rfind('\n', good.size() - 2) + 1),
       "the update signature is not a minisign signature file"},
      {"empty", kPackage, "", "the update signature is not a minisign signature file"},
  };
  const PublicKey key = key_of(signer);
  for (const Case& c : cases) {
    // verify gives nullopt when it accepts, and otherwise the reason.
    const std::optional<std::string> error = verify(c.package, c.signature, key);
    if (!c.error_start) {
      EXPECT_EQ(error, std::nullopt) << c.what;
    } else {
      ASSERT_TRUE(error.has_value()) << c.what;
      EXPECT_TRUE(error->starts_with(*c.error_start)) << c.what << ": " << *error;
    }
  }
}

TEST(Minisign, RefusesWhatIsNotAMinisignPublicKey) {
  using testing::encode_base64;
  // "Ed" plus 40 characters makes 42 bytes, the size of a real key line (2 algorithm bytes, an
  // 8-byte id, a 32-byte key). The "short key" case keeps 41 of them.
  const std::string key_line = std::string("Ed") + std::string(40, 'k');
  struct Case {
    const char* what;
    std::string setting;
    std::string error;
  } cases[] = {
      {"not base64", "not base64!", "the update key is not base64 text"},
      {"one line", encode_base64("untrusted comment: k\n"), "the update key is not a minisign public key"},
      {"no comment", encode_base64("comment: k\n" + encode_base64(key_line) + "\n"),
       "the update key is not a minisign public key"},
      {"another algorithm", encode_base64("untrusted comment: k\n" + encode_base64("EX" + key_line.substr(2)) + "\n"),
       "the update key is not a minisign Ed25519 key"},
      {"short key", encode_base64("untrusted comment: k\n" + encode_base64(key_line.substr(0, 41)) + "\n"),
       "the update key is not a minisign Ed25519 key"},
  };
  for (const Case& c : cases) {
    const auto key = read_public_key(c.setting);
    ASSERT_TRUE(std::holds_alternative<std::string>(key)) << c.what;
    EXPECT_EQ(std::get<std::string>(key), c.error) << c.what;
  }
}

}  // namespace
}  // namespace update::minisign
