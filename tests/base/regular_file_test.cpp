/*
 * Tests RegularFile::open, read_whole and read_start on real files in a temporary folder. The
 * fixture writes named files through write. Each case checks either the failure record (errno, and
 * whether a status was found) or the bytes read back from an open file.
 */
#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "support/temp_dir.h"

namespace {

class RegularFileTest : public ::testing::Test {
 protected:
  // Writes the bytes in binary mode under dir_ and returns the full path. The stream is a
  // temporary, so it is flushed and closed before the path is used.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.sub(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TempDir dir_;
};

// Each way an open fails says why; what is there but no regular file is known by its status.
TEST_F(RegularFileTest, FailuresSayWhy) {
  const std::string file = write("file", "bytes");
  const std::string fifo = dir_.sub("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir_.sub("link");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);

  struct Case {
    std::string path;
    platform::OpenOptions options;
    int error;
    bool found;
  } cases[] = {
      {dir_.sub("missing"), {}, ENOENT, false},
      {fifo, {}, EINVAL, true},  // never blocks: O_NONBLOCK, closed before any read
      {dir_.path(), {}, EINVAL, true},
      {link, {.follow_links = false, .owner = {}}, ELOOP, false},
      {file, {.follow_links = true, .owner = ::geteuid() + 1}, EPERM, false},  // another user's file
      {std::string("file\0name", 9), {}, EINVAL, false},
  };
  // found holds a status only where something exists but is not a regular file (the fifo, the
  // folder). A missing name, a refused link, a file of another owner and a name with an embedded
  // NUL give no status.
  for (const Case& c : cases) {
    platform::OpenFailure why;
    EXPECT_FALSE(platform::RegularFile::open(c.path, c.options, &why)) << c.path;
    EXPECT_EQ(why.error, c.error) << c.path;
    EXPECT_EQ(why.found.has_value(), c.found) << c.path;
  }
  // The default options follow links, so the link refused above with follow_links false opens
  // here; its size 5 is that of "bytes".
  const std::optional<platform::RegularFile> through_link = platform::RegularFile::open(link);
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->size(), 5u);
  EXPECT_TRUE(platform::RegularFile::open(file, {.follow_links = true, .owner = ::geteuid()}));
}

TEST_F(RegularFileTest, ReadsWholeWithinTheLimitOrTheStart) {
  const std::optional<platform::RegularFile> file = platform::RegularFile::open(write("ten", "0123456789"));
  ASSERT_TRUE(file);
  // The limit is inclusive: 10 bytes pass a limit of 10, while a limit of 9 gives nullopt rather
  // than a cut string. read_start cuts to its limit instead and stops at the end of a shorter
  // file.
  EXPECT_EQ(platform::read_whole(*file, 10), "0123456789");
  EXPECT_EQ(platform::read_whole(*file, UINT64_MAX), "0123456789");
  EXPECT_EQ(platform::read_whole(*file, 9), std::nullopt);
  EXPECT_EQ(platform::read_start(*file, 4), "0123");
  EXPECT_EQ(platform::read_start(*file, 40), "0123456789");
  EXPECT_EQ(platform::read_start(*file, 0), "");
}

// Bytes added after the open are read too, up to the limit, since reads go on to the end.
TEST_F(RegularFileTest, AFileThatGrewIsReadToItsEnd) {
  const std::string path = write("growing", "abc");
  const std::optional<platform::RegularFile> file = platform::RegularFile::open(path);
  ASSERT_TRUE(file);
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(10000, 'd');
  const std::optional<std::string> bytes = platform::read_whole(*file, 20000);
  ASSERT_TRUE(bytes);
  // 3 bytes written before the open plus 10000 appended after it make 10003. A limit of 10002 is
  // one byte short, so the whole read is refused.
  EXPECT_EQ(bytes->size(), 10003u);
  EXPECT_EQ(platform::read_whole(*file, 10002), std::nullopt);
}

}  // namespace
