/*
 * Checks how errno values and library errors become user-facing messages. Four errno values get
 * their own wording, with EACCES and EPERM sharing one; every other value falls back to the system
 * text with its number appended. The damaged-disk wording must come only from EIO, whether it is
 * passed as a raw number or as an error_code in the generic category.
 */
#include "features/analysis/friendly_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace analysis {
namespace {

// Builds the fallback text expected for an errno without its own wording: strerror's text followed
// by the number.
std::string os_text(int number) {
  return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

TEST(FriendlyIo, WordingByError) {
  const struct {
    int number;
    std::string message;
  } cases[] = {
      {ENOENT, "file not found — it may have moved since the scan"},
      {EACCES, "access denied — try running as administrator"},
      {EPERM, "access denied — try running as administrator"},
      {EIO, "disk read error — this copy is damaged (drive may have bad sectors); keep a healthy copy instead"},
      {EISDIR, os_text(EISDIR)},
      {ENOTDIR, os_text(ENOTDIR)},  // a folder on the path is a file: not "not found"
      {ENXIO, os_text(ENXIO)},
      {EINTR, os_text(EINTR)},
      {ENOSPC, os_text(ENOSPC)},
  };
  for (const auto& [number, message] : cases) EXPECT_EQ(friendly_io_errno(number), message) << number;
  EXPECT_EQ(friendly_io_errno(EISDIR), "Is a directory (os error 21)");
}

TEST(FriendlyIo, LibraryErrorsKeepTheirOwnText) {
  EXPECT_EQ(friendly_io(IoLibraryError::kNulInPath), "file name contained an unexpected NUL byte");
}

TEST(FriendlyIo, OnlyTheSystemsEioIsADamagedMedium) {
  // The generic category carries errno numbers too.
  EXPECT_TRUE(friendly_io({EIO, std::generic_category()}).starts_with("disk read error"));
  // Walks errno values 1 to 199 so that no other number, named or not, is worded as a damaged
  // disk.
  for (int number = 1; number < 200; ++number) {
    if (number == EIO) continue;
    EXPECT_FALSE(friendly_io_errno(number).starts_with("disk read error")) << number;
  }
}

}  // namespace
}  // namespace analysis
