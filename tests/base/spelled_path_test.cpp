#include "base/spelled_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "base/regular_file.h"
#include "base/text/utf8.h"
#include "support/temp_dir.h"

namespace {

// A folder whose names are bytes: one name that is not UTF-8, two that read alike, a real name
// with U+FFFD beside one that reads as it, and a folder with a name that is not UTF-8.
class SpelledPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"caf\xe9.jpg", "dup\xff", "dup\xfe", "real\xef\xbf\xbd.txt", "real\xff.txt", "plain.txt"})
      std::ofstream(dir_.sub(name), std::ios::binary) << name;
    ASSERT_EQ(::mkdir(dir_.sub("d\xe9").c_str(), 0700), 0);
    std::ofstream(dir_.sub("d\xe9/x.txt")) << "inside";
    ASSERT_EQ(::symlink("plain.txt", dir_.sub("l\xe9").c_str()), 0);
  }
  // The path as an index spells it.
  std::string spelled(const std::string& relative) const { return text::from_utf8_lossy(dir_.sub(relative)); }
  TempDir dir_;
};

TEST_F(SpelledPathTest, ASpellingReachesTheOneNameThatReadsAsItOrIsRefused) {
  const struct {
    std::string spelled;
    std::string on_disk;  // relative; when error is 0
    int error;
  } cases[] = {
      {"caf\xe9.jpg", "caf\xe9.jpg", 0},
      {"d\xe9/x.txt", "d\xe9/x.txt", 0},             // a folder on the way
      {"dup\xff", "", platform::kSharedSpelling},   // two names read alike: neither is guessed
      {"real\xff.txt", "", platform::kSharedSpelling},  // nor is the real name with U+FFFD preferred
      {"gone\xe9.jpg", "", ENOENT},
      {"gone\xe9/x.txt", "", ENOENT},
  };
  for (const auto& c : cases) {
    const platform::OnDisk found = platform::path_on_disk(spelled(c.spelled));
    EXPECT_EQ(found.error, c.error) << c.spelled;
    if (c.error == 0) {
      EXPECT_EQ(found.path, dir_.sub(c.on_disk)) << c.spelled;
    }
  }
}

// Ordinary names are used as given, whether they name anything or not: nothing is listed.
TEST_F(SpelledPathTest, APathWithoutTheReplacementCharacterIsTakenAsItIs) {
  const std::string paths[] = {dir_.sub("plain.txt"), dir_.sub("missing/ä.txt"), "relative/x", ""};
  for (const std::string& path : paths) {
    const platform::OnDisk found = platform::path_on_disk(path);
    EXPECT_EQ(found.error, 0) << path;
    EXPECT_EQ(found.path, path);
  }
}

TEST_F(SpelledPathTest, OpenAndStatActOnTheFileTheSpellingNames) {
  std::optional<platform::RegularFile> file = platform::RegularFile::open(spelled("caf\xe9.jpg"));
  ASSERT_TRUE(file);
  char bytes[16] = {};
  EXPECT_EQ(platform::read_some(file->fd(), bytes, sizeof bytes), 8);
  EXPECT_STREQ(bytes, "caf\xe9.jpg");

  struct stat st {};
  ASSERT_EQ(platform::stat_spelled(spelled("l\xe9"), st, false), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(platform::stat_spelled(spelled("l\xe9"), st, true), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  EXPECT_EQ(platform::open_spelled(spelled("dup\xfe"), O_RDONLY), -1);
  EXPECT_EQ(errno, platform::kSharedSpelling);
  EXPECT_EQ(platform::stat_spelled(spelled("gone\xe9"), st, false), -1);
  EXPECT_EQ(errno, ENOENT);
}

// What a folder was is not what it is once it changed: a name added beside the one that had the
// spelling makes it shared, and one renamed away leaves nothing. The folder's time is set apart
// from the listing's by hand, since two changes within one tick of the system's clock share it.
TEST_F(SpelledPathTest, AChangedFolderIsListedAgain) {
  const std::string cafe = spelled("caf\xe9.jpg");
  ASSERT_EQ(platform::path_on_disk(cafe).path, dir_.sub("caf\xe9.jpg"));
  const auto changed = [&](int seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.path().c_str(), times, 0), 0);
  };
  std::ofstream(dir_.sub("caf\xea.jpg")) << "another";
  changed(1000);
  EXPECT_EQ(platform::path_on_disk(cafe).error, platform::kSharedSpelling);
  ASSERT_EQ(::rename(dir_.sub("caf\xe9.jpg").c_str(), dir_.sub("other").c_str()), 0);
  ASSERT_EQ(::rename(dir_.sub("caf\xea.jpg").c_str(), dir_.sub("other2").c_str()), 0);
  changed(2000);
  EXPECT_EQ(platform::path_on_disk(cafe).error, ENOENT);
}

}  // namespace
