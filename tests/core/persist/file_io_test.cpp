#include "core/persist/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace persist {
namespace {

// A file of `size` bytes in which every position tells its own offset apart from its neighbours'.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 4096) % 251);
  return bytes;
}

// Drops the file's pages from memory, as after a restart, so far as the kernel lets it.
void drop_from_memory(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::fsync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// A large cache is mapped, its pages read in if they are not in memory: what comes back is the
// file, byte for byte, also when its size is no multiple of a page; small files and reads cut
// short by a limit take the single reader.
TEST(FileIoTest, ReadsTheWholeFileAtAnySizeAndStopsAtTheLimit) {
  TempDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "cache.idx";
  for (const size_t size : {size_t{0}, size_t{5000}, (size_t{9} << 20) + 123}) {
    const std::string bytes = pattern(size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const ReadResult read = read_file(file);
    ASSERT_TRUE(read.id && read.content) << size;
    EXPECT_TRUE(std::string_view(read.content->data(), read.content->size()) == bytes) << size;
    drop_from_memory(file);
    const ReadResult cold = read_file(file);
    ASSERT_TRUE(cold.content) << size;
    EXPECT_TRUE(std::string_view(cold.content->data(), cold.content->size()) == bytes) << size;
    const ReadResult start = read_file(file, 4000);
    ASSERT_TRUE(start.content) << size;
    EXPECT_EQ(std::string_view(start.content->data(), start.content->size()), std::string_view(bytes).substr(0, 4000))
        << size;
  }
}

// A save renames a new file over the old name: a large cache read before (mapped) keeps the
// bytes it had.
TEST(FileIoTest, AReadKeepsItsBytesWhenANewFileIsRenamedOverTheName) {
  TempDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "cache.idx";
  const std::filesystem::path next = std::filesystem::path(dir.path()) / "next.tmp";
  const std::string bytes = pattern(size_t{9} << 20);
  std::ofstream(file, std::ios::binary) << bytes;
  const ReadResult read = read_file(file);
  ASSERT_TRUE(read.content);
  std::ofstream(next, std::ios::binary) << std::string(100, 'x');
  std::filesystem::rename(next, file);
  EXPECT_TRUE(std::string_view(read.content->data(), read.content->size()) == bytes);
}

// The read a file system served from elsewhere gets instead of a mapping: the file's bytes in
// pieces of 4 MiB, whatever part of a piece the last one is; none when the file holds more or
// fewer bytes than the size it was asked for (it changed after the size was taken).
TEST(FileIoTest, ThePiecesReadGivesTheFileOrNothing) {
  TempDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.path()) / "cache.idx";
  for (const size_t size : {size_t{1}, size_t{4} << 20, (size_t{9} << 20) + 123}) {
    const std::string bytes = pattern(size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::optional<FileBytes> read = FileBytes::read_in_pieces(fd, size);
    ASSERT_TRUE(read) << size;
    EXPECT_TRUE(std::string_view(read->data(), read->size()) == bytes) << size;
    EXPECT_FALSE(FileBytes::read_in_pieces(fd, size + 1)) << size;  // the file ends before the last piece
    EXPECT_FALSE(FileBytes::read_in_pieces(fd, size - 1)) << size;  // the file holds more
    ::close(fd);
  }
}

}  // namespace
}  // namespace persist
