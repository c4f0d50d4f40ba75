/*
 * Tests hash_file, which reads a file piece by piece into a 64-bit hash shown as 16 hex digits. It
 * returns a HashOutcome holding an ok flag and either that hash or a failure message. HashOptions
 * control whether links are followed, supply a predicate for online-only files, a progress
 * observer and a cancel flag. An optional out-parameter receives the identity key of the file that
 * was read, and is emptied when the file is refused or missing. The cases cover lengths at word
 * and 1 MiB piece boundaries, refusal of non-regular files, links, cancellation and the failure
 * wording.
 */
#include "features/analysis/hash_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace analysis {
namespace {

// Byte i is (131 i + 7) mod 256: no piece boundary falls on a repeating pattern.
std::string content(size_t length) {
  std::string bytes(length, '\0');
  // Worked bytes: byte 0 is 7, byte 1 is 138, and byte 2 is 269 & 0xff = 13, so neighbouring bytes
  // differ and a shifted or lost byte at a boundary changes the hash.
  for (size_t i = 0; i < length; ++i) bytes[i] = char((i * 131 + 7) & 0xff);
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Building the expected outcome lets one equality check both the flag and the hash or message
// text.
HashOutcome ok(std::string hash) { return {true, std::move(hash)}; }
HashOutcome failed(std::string message) { return {false, std::move(message)}; }

class HashFileTest : public ::testing::Test {
 protected:
  // Writes the bytes under the given name in the test's temporary folder; distinct names let one
  // test hold several files at once.
  std::string file_with(const std::string& bytes, const std::string& name = "f") {
    const std::string path = dir_.sub(name);
    write_file(path, bytes);
    return path;
  }
  TempDir dir_;
};

// Values of the published SipHash-1-3 with the zero key, computed apart from this code.
TEST_F(HashFileTest, KnownVectorsAcrossWordAndPieceBoundaries) {
  const struct {
    size_t length;
    const char* hash;
  } cases[] = {
      {0, "d1fba762150c532c"},
      {7, "fe9370379b03ec6a"},
      {8, "18db740a39a04e6e"},
      {9, "d27567030878d651"},
      {(1 << 20) - 1, "462012944bd97bd4"},
      {1 << 20, "57984765a50e56a5"},
      {(1 << 20) + 1, "9715a8a1854059a8"},
  };
  // Lengths 7, 8 and 9 sit on either side of an 8-byte word, and 2^20 - 1, 2^20 and 2^20 + 1 on
  // either side of one read piece, so a dropped or doubled tail shows up.
  for (const auto& [length, hash] : cases) EXPECT_EQ(hash_file(file_with(content(length))), ok(hash)) << length;
}

// The expected hash has a zero top byte, so it must still be printed as all 16 digits.
TEST_F(HashFileTest, LeadingZerosAreKept) { EXPECT_EQ(hash_file(file_with("89")), ok("00c84221c7a2f1b2")); }

TEST_F(HashFileTest, OnlyTheBytesCount) {
  // Both files hold the same bytes under different names; below, one is made read-only and the
  // other is dated 50 hours back, and none of this may change the hash.
  const std::string first = file_with("same bytes", "a.txt");
  const std::string second = file_with("same bytes", "other name");
  ::chmod(second.c_str(), 0400);
  std::filesystem::last_write_time(first, std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
  const HashOutcome hash = hash_file(first);
  ASSERT_TRUE(hash.ok);
  EXPECT_EQ(hash_file(second), hash);
  EXPECT_EQ(hash_file(first), hash);
}

TEST_F(HashFileTest, FailuresGiveTheirMessages) {
  const std::string folder = dir_.sub("folder");
  std::filesystem::create_directory(folder);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir_.sub("missing"), "file not found — it may have moved since the scan"},
      {dir_.sub("missing/below"), "file not found — it may have moved since the scan"},
      {folder, "Is a directory (os error 21)"},
      {file_with("x") + std::string(1, '\0') + "tail", "file name contained an unexpected NUL byte"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(hash_file(path), failed(message)) << path;
}

// A FIFO without a writer would block an ordinary open, and a device such as /dev/zero would
// never end: both are refused before the first read.
TEST_F(HashFileTest, NonRegularFilesAreRefusedWithoutHanging) {
  const std::string fifo = dir_.sub("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(hash_file(fifo), failed(kNotRegularMessage));
  EXPECT_EQ(hash_file("/dev/zero"), failed(kNotRegularMessage));
  EXPECT_EQ(hash_file("/dev/null"), failed(kNotRegularMessage));
}

TEST_F(HashFileTest, LinksAreFollowedUnlessRefused) {
  const std::string target = file_with(content(9));
  const std::string link = dir_.sub("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string loop = dir_.sub("loop");
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  EXPECT_EQ(hash_file(link), ok("d27567030878d651"));
  // With follow_links off, a link is refused whether its target exists or it points to itself,
  // while a plain file still hashes.
  const HashOptions refused{.follow_links = false};
  // Preset to a key so the test can see the refusal empty it rather than leave it untouched.
  std::optional<platform::FileKey> opened = platform::FileKey{1, 1};
  EXPECT_EQ(hash_file(link, refused, &opened), failed(kLinkMessage));
  EXPECT_FALSE(opened.has_value());
  EXPECT_EQ(hash_file(loop, refused), failed(kLinkMessage));
  EXPECT_EQ(hash_file(target, refused), ok("d27567030878d651"));
  // When followed, the self-link fails with the system's loop error in the fallback wording.
  EXPECT_EQ(hash_file(loop), failed("Too many levels of symbolic links (os error 40)"));
}

// A cancel is seen before the open and before every further 1 MiB; what was read by then is
// never answered as a hash.
TEST_F(HashFileTest, ACancelStopsTheReadWithinOnePiece) {
  const std::string big = file_with(content(5 << 20));
  std::atomic<bool> cancel{false};
  std::vector<uint64_t> reads;
  // The observer sets the cancel flag after the first piece it reports, so the read stops at the
  // next check.
  const HashOptions options{.observer =
                                [&](uint64_t bytes) {
                                  reads.push_back(bytes);
                                  cancel = true;
                                },
                            .cancel = &cancel};
  EXPECT_EQ(hash_file(big, options), failed(kCancelledMessage));
  // Exactly one report, of 2^20 bytes: the cancel set after the first piece is seen before the
  // second piece is read.
  EXPECT_EQ(reads, std::vector<uint64_t>{1 << 20});
  reads.clear();
  EXPECT_EQ(hash_file(big, options), failed(kCancelledMessage));
  // The flag is still set, so the second call stops before the open and the observer never fires.
  EXPECT_TRUE(reads.empty());
  cancel = false;
  // With the flag cleared, an empty file gives the same hash as the length-0 vector above.
  EXPECT_EQ(hash_file(file_with(""), {.cancel = &cancel}), ok("d1fba762150c532c"));
}

TEST_F(HashFileTest, TellsTheIdentityOfTheFileItRead) {
  const std::string target = file_with("abc");
  const std::string hard = dir_.sub("hard"), soft = dir_.sub("soft");
  ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), soft.c_str()), 0);
  // Only missing is preset, so its emptying on failure can be observed; the others start empty and
  // must be filled.
  std::optional<platform::FileKey> a, b, c, other, missing = platform::FileKey{1, 1};
  hash_file(target, {}, &a);
  hash_file(hard, {}, &b);
  hash_file(soft, {}, &c);
  hash_file(file_with("abc", "copy"), {}, &other);
  EXPECT_FALSE(hash_file(dir_.sub("gone"), {}, &missing).ok);
  ASSERT_TRUE(a.has_value());
  // A hard link and a followed symlink both report the target's key, while a copy with identical
  // bytes reports another key.
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);
  EXPECT_NE(other, a);
  EXPECT_FALSE(missing.has_value());
}

TEST_F(HashFileTest, OnlineOnlyFilesAreNeverOpened) {
  std::string asked;
  const auto online_only = [&asked](const std::string& path) {
    asked = path;
    return true;
  };
  const std::string missing = dir_.sub("cloud-file");  // opening it would fail otherwise
  // The predicate is asked with the exact path before any open, so a nonexistent path gets the
  // online-only message instead of not-found.
  EXPECT_EQ(hash_file(missing, {.online_only = online_only}), failed(kOnlineOnlyMessage));
  EXPECT_EQ(asked, missing);
  // A predicate that answers false leaves the normal read path in place.
  EXPECT_EQ(hash_file(file_with("abc"), {.online_only = [](const std::string&) { return false; }}), ok("c03bc3a0042630f2"));
}

}  // namespace
}  // namespace analysis
