// The raw scan over files that each test writes.
#include "content/raw_scan.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "doc_fixtures.h"
#include "support/temp_dir.h"

namespace {

class RawScan : public ::testing::Test {
 protected:
  bool hit(std::string_view bytes, const std::string& needle, bool case_sensitive = false) {
    const std::string path = dir_.sub("f" + std::to_string(++count_));
    fixtures::write_file(path, bytes);
    const query::SubstringFinder finder(needle);
    content::RawScanner scanner(finder, case_sensitive);
    return scanner.scan_path(path);
  }

  static std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  }

  TempDir dir_;
  int count_ = 0;
};

TEST_F(RawScan, FoldsAsciiCapitalsUnlessCaseSensitive) {
  EXPECT_TRUE(hit("Say HELLO there", "hello"));
  EXPECT_FALSE(hit("Say HELLO there", "hello", true));
  EXPECT_TRUE(hit("Say HELLO there", "HELLO", true));
  // Only ASCII folds: a capital É in the file never matches a lower-case é needle.
  EXPECT_FALSE(hit("CAF\xC3\x89", "caf\xC3\xA9"));
  EXPECT_TRUE(hit("caf\xC3\xA9", "caf\xC3\xA9"));
  // Every byte value folds as ASCII lower case would, at every place of an eight-byte step: a
  // file of every byte but the small letters holds them all once the capitals are folded.
  std::string no_small_letters;
  for (int b = 1; b < 256; ++b)
    if (b < 'a' || b > 'z') no_small_letters.push_back(char(b));
  for (size_t offset = 0; offset < 8; ++offset) {
    const std::string bytes = std::string(offset, '.') + no_small_letters;
    EXPECT_TRUE(hit(bytes, "?@abcdefghijklmnopqrstuvwxyz[\\]^_`{|}~\x7f\x80\x81")) << offset;
    EXPECT_FALSE(hit(bytes, "abc", true)) << offset;
  }
  EXPECT_FALSE(hit("", "hello"));
  EXPECT_FALSE(hit("hell", "hello"));
}

TEST_F(RawScan, FindsANeedleAcrossTheBoundaryOfTwoReads) {
  const std::string needle = "boundary-needle";
  for (size_t start : {content::kReadPiece - needle.size(), content::kReadPiece - 7, content::kReadPiece - 1,
                       content::kReadPiece, 3 * content::kReadPiece - 5}) {
    std::string bytes(start + needle.size() + 100, 'x');
    bytes.replace(start, needle.size(), needle);
    EXPECT_TRUE(hit(bytes, needle)) << start;
  }
  EXPECT_FALSE(hit(std::string(3 * content::kReadPiece, 'x'), needle));
}

// A read that answers short is no end: the needle comes in a later read. A pipe answers the
// first read with the first piece only, since the second is written once the first was taken.
TEST_F(RawScan, AShortReadIsNoEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&ends] {
    const auto put = [&ends](std::string_view piece) {
      EXPECT_EQ(::write(ends[1], piece.data(), piece.size()), ssize_t(piece.size()));
    };
    put("a short first piece, ");
    for (int unread = 1; unread > 0;) {
      ASSERT_EQ(::ioctl(ends[1], FIONREAD, &unread), 0);
      if (unread > 0) std::this_thread::yield();
    }
    put("then the needle");
    ::close(ends[1]);
  });
  const query::SubstringFinder finder("needle");
  content::RawScanner scanner(finder, false);
  EXPECT_TRUE(scanner.scan(ends[0]));
  writer.join();
  ::close(ends[0]);
}

TEST_F(RawScan, FindsUtf16LeTextAtEvenAndOddOffsets) {
  for (size_t offset : {0, 1, 2, 3}) {
    EXPECT_TRUE(hit(std::string(offset, '\x7f') + utf16le("Hello") + "tail", "hello")) << offset;
  }
  // Across a read boundary too, at either parity.
  for (size_t start : {content::kReadPiece - 4, content::kReadPiece - 5}) {
    std::string bytes(start, 'z');
    EXPECT_TRUE(hit(bytes + utf16le("Hello") + "zz", "hello")) << start;
  }
  // A unit whose high byte is not 0 stands for a 0 byte, not for its low byte.
  EXPECT_FALSE(hit("H\x01" "e\0l\0l\0o\0", "hello"));
}

TEST_F(RawScan, NonRegularFilesAreMissesWithoutBlocking) {
  const std::string fifo = dir_.sub("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const query::SubstringFinder finder("hello");
  content::RawScanner scanner(finder, false);
  EXPECT_FALSE(scanner.scan_path(fifo));
  EXPECT_FALSE(scanner.scan_path(dir_.path()));
  EXPECT_FALSE(scanner.scan_path(dir_.sub("missing")));
}

}  // namespace
