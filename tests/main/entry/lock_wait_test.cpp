// The shutdown-lock wait against a lock held by another open file description.
#include "main/entry/lock_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

// A free lock is taken without a single sleep, and the lock file it creates has no permission bits
// beyond owner read and write.
TEST(EntryLockWait, FreeLockIsTakenAtOnceAndFileIsPrivate) {
  TempDir dir;
  const std::filesystem::path lock = dir.sub(".shutdown.lock");
  int sleeps = 0;
  EXPECT_TRUE(entry::wait_for_shutdown_lock(lock, [&](int) { ++sleeps; }, 5));
  EXPECT_EQ(sleeps, 0);
  struct stat st {};
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  // Any bit outside 0600 fails the check: a mode of 0640 leaves 0040.
  EXPECT_EQ(st.st_mode & 0777 & ~0600, 0u);
}

TEST(EntryLockWait, HeldLockIsWaitedForUntilReleasedOrTriesRunOut) {
  TempDir dir;
  const std::filesystem::path lock = dir.sub(".shutdown.lock");
  const int holder = ::open(lock.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(holder, 0);
  // A separate open of the same file holds the flock, so the wait's own open file description
  // conflicts with it.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  int sleeps = 0;
  // Four tries, each followed by a 100 ms sleep, none of them getting the lock.
  EXPECT_FALSE(entry::wait_for_shutdown_lock(lock, [&](int ms) { EXPECT_EQ(ms, 100); ++sleeps; }, 4));
  EXPECT_EQ(sleeps, 4);

  sleeps = 0;  // the holder lets go during the third sleep
  EXPECT_TRUE(entry::wait_for_shutdown_lock(lock, [&](int) {
    if (++sleeps == 3) ::flock(holder, LOCK_UN);
  }, 10));
  EXPECT_EQ(sleeps, 3);
  ::close(holder);
}

TEST(EntryLockWait, MissingFolderIsNotCreated) {
  TempDir dir;
  const std::filesystem::path lock = dir.sub("absent/.shutdown.lock");
  // The missing parent folder makes every try fail, and the wait does not create it.
  EXPECT_FALSE(entry::wait_for_shutdown_lock(lock, [](int) {}, 3));
  EXPECT_FALSE(std::filesystem::exists(dir.sub("absent")));
}

}  // namespace
